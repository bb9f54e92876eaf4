import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { coreAndBrowserPerTest, openShell, seedLibrary, seedSkills, type SeedSkill } from "./harness";

// Names that sort in the order made, so the last made is the last row.
const skills = (count: number, prefix = "Skill"): SeedSkill[] =>
  Array.from({ length: count }, (_, index) => {
    const number = String(index).padStart(5, "0");
    return { slug: `${prefix.toLowerCase()}-${number}`, name: `${prefix} ${number}`, description: `Case ${number}.` };
  });

const heading = (page: Page) => page.locator(".app-detail h2").first().textContent();
const selectedRow = (page: Page) => page.locator("[data-skill-row] [aria-current=true] .font-semibold").allTextContents();
const rowCount = (page: Page) => page.locator("[data-skill-row]").count();
// Whether the element lies wholly inside the window.
const inView = (page: Page, selector: string) =>
  page.locator(selector).evaluate((element) => {
    const box = element.getBoundingClientRect();
    return box.top >= 0 && box.bottom <= window.innerHeight;
  });

describe("long lists", () => {
  const fixture = coreAndBrowserPerTest();

  it("reach the last skill of 2000 from the keyboard, and keep the selection through a search", async () => {
    const { core, browser } = fixture;
    const { page } = browser;
    await seedLibrary(core, skills(2000));
    await openShell(browser, core);
    await page.locator("[data-skill-row]").first().waitFor();
    // Only what is on screen is drawn.
    expect(await rowCount(page)).toBeLessThan(60);

    await page.locator("[data-skill-row] button[data-row-stop]").first().focus();
    await page.keyboard.press("End");
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent ?? "")).toContain("Skill 01999");
    await page.keyboard.press("Enter");
    await expect.poll(() => heading(page)).toBe("Skill 01999");
    expect(await selectedRow(page)).toEqual(["Skill 01999"]);
    expect(await inView(page, "[data-skill-row] [aria-current=true]")).toBe(true);
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("Enter");
    await expect.poll(() => heading(page)).toBe("Skill 01998");

    // A search that still holds the selected skill keeps it selected and in view.
    await page.getByRole("searchbox", { name: "Search skills..." }).fill("skill 019");
    const names = () => page.locator("[data-skill-row] .font-semibold").allTextContents();
    await expect.poll(async () => (await names()).every((name) => name.startsWith("Skill 019"))).toBe(true);
    expect(await selectedRow(page)).toEqual(["Skill 01998"]);
    await expect.poll(() => inView(page, "[data-skill-row] [aria-current=true]")).toBe(true);
    await page.getByRole("searchbox", { name: "Search skills..." }).fill("");
    // The whole library is listed again: the list is as tall as 2000 rows.
    const listHeight = () => page.locator("[data-index]").first().evaluate((row) => row.parentElement!.getBoundingClientRect().height);
    await expect.poll(listHeight).toBeGreaterThan(2000 * 60);
    expect(await selectedRow(page)).toEqual(["Skill 01998"]);
    expect(await heading(page)).toBe("Skill 01998");
  }, 180_000);

  it("import 500 candidates in the onboarding, counting and keeping the active row in view", async () => {
    const { core, browser } = fixture;
    const { page } = browser;
    seedSkills(core, skills(500));
    await page.goto(core.url);
    await page.getByRole("button", { name: "Scan local skills" }).click();
    await page.getByRole("button", { name: "Review 500 skills" }).click();
    const list = page.locator(".onboarding-list");
    expect(await list.locator("li").count()).toBeLessThan(40);

    // Each change the run makes to the page is read as it is made, so a slow machine that takes long to get far
    // still leaves its readings: the counter, and whether the active row lies inside the list's box.
    await page.evaluate(() => {
      const readings: { done: number; inside: boolean | null }[] = [];
      (window as unknown as { readings: typeof readings }).readings = readings;
      new MutationObserver(() => {
        const counter = document.querySelector(".onboarding-page [role=status]")?.textContent ?? "";
        const match = /^Imported (\d+) of 500$/.exec(counter);
        if (!match) return;
        const active = document.querySelector(".onboarding-list li .animate-spin")?.closest("li");
        const box = document.querySelector(".onboarding-list")!.getBoundingClientRect();
        const row = active?.getBoundingClientRect();
        const inside = row ? row.top >= box.top - 1 && row.bottom <= box.bottom + 1 : null;
        readings.push({ done: Number(match[1]), inside });
      }).observe(document.querySelector(".onboarding-page")!, { subtree: true, childList: true, characterData: true });
    });
    await page.getByRole("button", { name: "Import 500 skills" }).click();
    await page.getByRole("heading", { name: "500 skills collected." }).waitFor({ timeout: 150_000 });
    expect(browser.commands.filter((command) => command === "batch_import_skills")).toHaveLength(500);
    const readings = await page.evaluate(() => (window as unknown as { readings: { done: number; inside: boolean | null }[] }).readings);
    const counts = readings.map((reading) => reading.done);
    // The counter only moves on, and it was seen on its way, well past the first rows, with the active row in view.
    expect(counts).toEqual([...counts].sort((a, b) => a - b));
    const farOn = readings.filter((reading) => reading.done >= 100 && reading.inside !== null);
    expect(farOn.length).toBeGreaterThan(0);
    expect(farOn.filter((reading) => !reading.inside)).toEqual([]);
  }, 180_000);
});
