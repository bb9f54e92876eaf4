import { describe, expect, it } from "vitest";
import { coreAndBrowserPerTest, openBrowser, openShell, seedLibrary, startCore } from "./harness";

const SKILLS = [
  { slug: "release-notes", name: "Release Notes", description: "Write release notes from merged changes." },
  { slug: "tidy-imports", name: "Tidy Imports", description: "Sort and group import lines." },
];

const NAVIGATION = ["Skill Library", "Add Skills", "Deploy", "Settings"];

describe("the shell on a seeded library", () => {
  const fixture = coreAndBrowserPerTest();

  it("shows the Vault path, moves between the four views and keeps the detail pane to the library", async () => {
    const { core, browser } = fixture;
    await seedLibrary(core, SKILLS);
    await openShell(browser, core);
    const { page } = browser;

    await expect.poll(() => page.getByTestId("vault-path").textContent()).toBe(core.vaultPath);
    expect(await page.evaluate(() => localStorage.getItem("dornavelt-onboarding-v2-state"))).toBe("completed");
    expect(browser.commands).toEqual(expect.arrayContaining(["list_vault_skills", "get_app_paths", "get_skill_summary_job_status"]));

    const nav = page.getByRole("navigation");
    for (const label of [...NAVIGATION.slice(1), NAVIGATION[0]!]) {
      await nav.getByRole("button", { name: label }).click();
      await expect.poll(() => nav.locator('[aria-current="page"]').textContent()).toBe(label);
      const library = label === "Skill Library";
      expect(await page.getByRole("separator", { name: "Resize detail panel" }).count()).toBe(library ? 1 : 0);
      expect(await page.locator(".app-detail").count()).toBe(library ? 1 : 0);
    }
  });

  it("keeps every control off the drag strip and the page itself from scrolling", async () => {
    const { core, browser } = fixture;
    await seedLibrary(core, SKILLS);
    await openShell(browser, core);
    const layout = await browser.page.evaluate(() => {
      const strip = document.querySelector("[data-dornavelt-drag-region]")!.getBoundingClientRect();
      const covered = [...document.querySelectorAll("button, input, a, select, textarea, [role=separator]")]
        .map((element) => ({ element, box: element.getBoundingClientRect() }))
        .filter(({ box }) => box.top < strip.bottom && box.left < strip.right && box.right > strip.left)
        .map(({ element }) => element.outerHTML.slice(0, 80));
      const root = document.scrollingElement!;
      return {
        strip: [strip.top, strip.left, window.innerWidth - strip.right, strip.height],
        covered,
        scrolls: root.scrollHeight > root.clientHeight || root.scrollWidth > root.clientWidth,
      };
    });
    expect(layout).toEqual({ strip: [0, 80, 64, 32], covered: [], scrolls: false });
  });
});

describe("the language of a new user", () => {
  it.each([
    { locale: "en-US", library: "Skill Library", vault: "Vault" },
    { locale: "zh-CN", library: "技能库", vault: "技能库" },
  ])("$locale", async ({ locale, library, vault }) => {
    const core = await startCore();
    const browser = await openBrowser({ locale });
    try {
      await seedLibrary(core, SKILLS);
      await openShell(browser, core);
      const nav = browser.page.getByRole("navigation");
      await expect.poll(() => nav.locator('[aria-current="page"]').textContent()).toBe(library);
      expect(await browser.page.locator(".app-sidebar").getByText(vault, { exact: true }).count()).toBeGreaterThan(0);
      expect(browser.problems).toEqual([]);
    } finally {
      await browser.close();
      await core.stop();
    }
  });
});
