import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { type Core, coreAndBrowserPerTest, seedSkillFolder, SUMMARIZE } from "./harness";
import { recordToasts, shownToasts } from "./toasts";

const NAMES = ["Alpha", "Beta", "Gamma"];

// New skills in Claude Code's folder, taken through the whole onboarding into the shell.
async function onboard(page: Page, core: Core, names: string[]) {
  await recordToasts(page);
  for (const name of names) {
    seedSkillFolder(core, ".claude/skills", { slug: name.toLowerCase(), name, description: `${name} for tests` });
  }
  await page.goto(core.url);
  await page.getByRole("button", { name: "Scan local skills" }).click();
  await page.getByRole("button", { name: `Review ${names.length} skills` }).click();
  await page.getByRole("button", { name: `Import ${names.length} skills` }).click();
  await page.getByRole("button", { name: "Enter skill library" }).click();
  await page.locator(".app-shell").waitFor();
}
const onboardThree = (page: Page, core: Core) => onboard(page, core, NAMES);

const pane = (page: Page) => page.locator(".app-detail section").first();
const bar = (page: Page) => page.getByRole("progressbar", { name: "First import skill analysis progress" });
const barValues = (page: Page) =>
  bar(page).evaluate((element) => ["aria-valuemin", "aria-valuenow", "aria-valuemax"].map((name) => element.getAttribute(name)));

describe("the first-import analysis pane", () => {
  const fixture = coreAndBrowserPerTest({ fakePeers: true });

  it("shows the partial texts when one skill fails, and lets the user view the basic information", async () => {
    const { core, browser, fake } = fixture;
    const { page } = browser;
    // Held until the shell shows, so that the whole import is one run of the job; then the run's second request fails.
    await fake.script(SUMMARIZE, { hold: true });
    await onboardThree(page, core);
    await bar(page).waitFor();
    await fake.script(SUMMARIZE, { fail_nth: 2 });

    await page.getByRole("heading", { name: "Some skills could not be analyzed" }).waitFor();
    const text = await pane(page).innerText();
    expect(text).toContain("2 completed and 1 failed. Retry analysis or view the basic information for now.");
    expect(text).toContain("2 of 3 complete");
    // The failed skill is its own share of the bar, never part of the completed one.
    expect(text).toContain("67%");
    expect(await barValues(page)).toEqual(["0", "2", "3"]);
    expect(await bar(page).locator("[data-failed-share]").evaluate((element) => (element as HTMLElement).style.width)).toBe("33%");
    expect(await page.getByRole("button", { name: "Retry analysis" }).isEnabled()).toBe(true);

    await page.getByRole("button", { name: "View basic information" }).click();
    await bar(page).waitFor({ state: "detached" });
    expect(await shownToasts(page)).not.toContain("Analysis finished for 3 first imported skills");
  });

  it.each([{ held: true }, { held: false }])(
    "leaves by itself once every skill is analysed (held: $held) and says so once",
    async ({ held }) => {
      const { core, browser, fake } = fixture;
      const { page } = browser;
      if (held) await fake.script(SUMMARIZE, { hold: true });
      await onboardThree(page, core);
      if (held) {
        await page.getByRole("heading", { name: "AI is analyzing your first imported skills" }).waitFor();
        await page.getByText("Analyzing: Alpha").waitFor();
        expect(await barValues(page)).toEqual(["0", "0", "3"]);
        await fake.release(SUMMARIZE);
      }
      await expect.poll(() => shownToasts(page), { timeout: 20_000 }).toContain(
        "Analysis finished for 3 first imported skills",
      );
      expect(await bar(page).count()).toBe(0);
      // Every call the page made is answered and the answer to a later one is shown, so the page has taken them all:
      // a second announcement, or a second run of the job, would have come by now.
      await browser.answered();
      await page.locator("[data-skill-row]").filter({ hasText: "Beta" }).click();
      await page.locator(".app-detail").getByRole("heading", { name: "Beta" }).waitFor();
      const toasts = await shownToasts(page);
      expect(toasts.filter((toast) => toast === "Analysis finished for 3 first imported skills")).toHaveLength(1);
      expect((await fake.requests(SUMMARIZE)).length).toBe(3);
    },
  );
});

describe("without an analysis service", () => {
  const fixture = coreAndBrowserPerTest();

  it("imports twenty skills with no job status and nothing shown as failed", async () => {
    const { core, browser } = fixture;
    const { page } = browser;
    await onboard(page, core, Array.from({ length: 20 }, (_, i) => `Skill${String(i).padStart(2, "0")}`));
    await page.locator("[data-skill-row]").first().waitFor();
    await browser.answered();
    expect(await core.ipc("get_skill_summary_job_status")).toEqual({
      running: false,
      total: 0,
      completed: 0,
      failed: 0,
      current_skill_id: null,
    });
    expect(await core.ipc<unknown[]>("list_vault_skills", { locale: "en" })).toHaveLength(20);
    expect(await bar(page).count()).toBe(0);
    expect(await page.locator("body").innerText()).not.toMatch(/failed|could not be analyzed/i);
  });
});
