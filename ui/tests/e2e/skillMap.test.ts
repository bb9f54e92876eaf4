import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { coreAndBrowserPerTest, jsonAnswer, openShell, seedLibrary } from "./harness";
import { recordToasts, shownToasts } from "./toasts";

const ANALYZE = "/api/v1/skill-map/analyze";
const SKILLS = [
  { slug: "docs", name: "Docs", description: "Write the docs." },
  { slug: "lint", name: "Lint", description: "Fix lint warnings." },
  { slug: "notes", name: "Notes", description: "Keep meeting notes." },
];

const member = (slug: string) => ({
  skill_id: "",
  slug,
  name: slug,
  description: "",
  category_id: "",
  assignment_reason: "",
  confidence: 0.9,
  tags: [],
});
const category = (id: string, label: string, slugs: string[]) => ({
  id,
  label,
  icon: "",
  description: `About ${label}`,
  semantic_fingerprint: id,
  confidence: 0.9,
  skills: slugs.map(member),
});

// An unknown slug ("ghost") and one named twice ("docs"); "notes" is in no category.
const ANSWER = jsonAnswer({
  analysis_id: "e2e-analysis-1",
  taxonomy_version: 1,
  locale: "en-US",
  total_skills: 3,
  categories: [category("writing", "Writing", ["docs", "ghost"]), category("checks", "Checks", ["lint", "docs"])],
  analyzed_at: "2026-01-02T03:04:05+00:00",
});

async function openSkillMap(page: Page) {
  await page.getByRole("button", { name: "View Skill Map" }).click();
  await page.getByRole("heading", { name: "Skill Map" }).waitFor();
}

const sections = (page: Page) =>
  page.locator(".app-detail section").evaluateAll((found) => found.map((section) => section.textContent));

describe("the Skill Map pane", () => {
  const fixture = coreAndBrowserPerTest({ fakePeers: true });

  it("analyses once on opening and shows the categories with the skills they miss", async () => {
    const { core, browser, fake } = fixture;
    const { page } = browser;
    await seedLibrary(core, SKILLS);
    await fake.script(ANALYZE, { answer: ANSWER });
    await recordToasts(page);
    await openShell(browser, core);
    await openSkillMap(page);

    await expect.poll(() => sections(page)).toEqual(["Writing · 1About WritingDocs", "Checks · 1About ChecksLint"]);
    expect(await page.getByRole("status").filter({ hasText: "not categorized" }).textContent()).toBe(
      "1 skills are not categorized yetUpdate categories to add them to the Skill Map.",
    );
    expect(await page.getByText("3 skills · 2 categories").count()).toBe(1);
    expect(await shownToasts(page)).toContain("Skill Map updated");
    expect(await fake.requests(ANALYZE)).toHaveLength(1);
    expect(browser.commands.filter((command) => command === "analyze_skill_map")).toHaveLength(1);
    expect(await page.getByRole("button", { name: "Update" }).isEnabled()).toBe(true);
  });

  it("shows a failed analysis with Retry and the error toast, and asks again only when reopened", async () => {
    const { core, browser, fake } = fixture;
    const { page } = browser;
    await seedLibrary(core, SKILLS);
    await fake.script(ANALYZE, { answer: jsonAnswer({ error: "down" }, 500) });
    await recordToasts(page);
    await openShell(browser, core);
    await openSkillMap(page);

    const notice = page.locator(".app-detail").getByRole("alert");
    await notice.waitFor();
    expect(await notice.textContent()).toBe("Categories could not be updated. You can keep using the current Skill Map.Retry");
    await expect.poll(() => shownToasts(page)).toContainEqual(expect.stringMatching(/^HTTP error: /));
    expect(await page.getByText("No Skill Map yet").count()).toBe(1);

    // Leaving the pane first runs whatever the failure set off; once every call is answered, the pane asked once.
    await page.locator(".app-detail").getByRole("button", { name: "Back" }).click();
    await notice.waitFor({ state: "detached" });
    await browser.answered();
    expect(browser.commands.filter((command) => command === "analyze_skill_map")).toHaveLength(1);
    expect(await fake.requests(ANALYZE)).toHaveLength(1);

    await openSkillMap(page);
    await expect.poll(async () => (await fake.requests(ANALYZE)).length).toBe(2);
    await page.locator(".app-detail").getByRole("alert").waitFor();
    await notice.getByRole("button", { name: "Retry" }).click();
    await expect.poll(async () => (await fake.requests(ANALYZE)).length).toBe(3);
  });

  it("returns to where the pane was scrolled when it is opened again", async () => {
    const { core, browser, fake } = fixture;
    const { page } = browser;
    const many = Array.from({ length: 14 }, (_, index) => ({
      slug: `skill-${index}`,
      name: `Skill ${index}`,
      description: `Skill number ${index}.`,
    }));
    await seedLibrary(core, many);
    const categories = many.map((skill, index) => category(`c${index}`, `Category ${index}`, [skill.slug]));
    await fake.script(ANALYZE, { answer: jsonAnswer({ ...JSON.parse(ANSWER.body!), categories }) });
    await openShell(browser, core);
    await openSkillMap(page);
    await page.getByRole("region", { name: "Category 13" }).waitFor();

    const detail = page.locator(".app-detail");
    await detail.evaluate((element) => (element.scrollTop = 300));
    // Away to another view and back: the selection stays, the pane opens again.
    const nav = page.getByRole("navigation");
    await nav.getByRole("button", { name: "Deploy" }).click();
    await detail.waitFor({ state: "detached" });
    await nav.getByRole("button", { name: "Skill Library" }).click();
    await page.getByRole("region", { name: "Category 13" }).waitFor();
    await expect.poll(() => detail.evaluate((element) => element.scrollTop)).toBe(300);
    expect(await fake.requests(ANALYZE)).toHaveLength(1);
  });
});
