import { existsSync, lstatSync, realpathSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { coreAndBrowserPerTest, openShell, seedLibrary } from "./harness";

const SKILLS = [
  { slug: "lint-fix", name: "Lint Fix", description: "Fix lint warnings." },
  { slug: "changelog", name: "Changelog", description: "Keep the changelog." },
];

describe("the Skill Library", () => {
  const fixture = coreAndBrowserPerTest();

  it("deploys a skill to Claude from its library badge and takes it back, the selection staying put", async () => {
    const { core, browser } = fixture;
    const { page } = browser;
    await seedLibrary(core, SKILLS);
    await openShell(browser, core);

    const row = page.locator("[data-skill-row]").filter({ hasText: "Lint Fix" });
    await row.click();
    const heading = page.locator(".app-detail h2");
    await expect.poll(() => heading.textContent()).toBe("Lint Fix");
    // A fresh installation has targets for Claude, Codex and Gemini only.
    await expect.poll(() => row.locator("button[data-agent]").evaluateAll((badges) => badges.map((b) => b.getAttribute("data-agent")))).toEqual(["claude", "codex", "gemini"]);

    await row.getByRole("button", { name: "Claude: Click to deploy" }).click();
    const deployed = row.getByRole("button", { name: "Claude: Deployed — click to undeploy" });
    await deployed.waitFor();
    const placed = join(core.home, ".claude", "skills", "lint-fix");
    expect(lstatSync(placed).isSymbolicLink()).toBe(true);
    expect(realpathSync(placed)).toBe(realpathSync(join(core.vaultPath, "lint-fix")));
    // The pane's button follows, and the other skill stays as it was.
    await expect.poll(() => page.locator('.app-detail button[data-agent="claude"]').textContent()).toContain("Deployed");
    expect(await page.locator("[data-skill-row]").filter({ hasText: "Changelog" }).getByRole("button", { name: "Claude: Click to deploy" }).count()).toBe(1);

    await deployed.click();
    await row.getByRole("button", { name: "Claude: Click to deploy" }).waitFor();
    expect(existsSync(placed)).toBe(false);
    expect(await heading.textContent()).toBe("Lint Fix");
    expect(await page.locator("[data-skill-row] [aria-current=true]").allTextContents()).toEqual(["Lint FixFix lint warnings."]);
    expect(browser.calls.filter((call) => call.cmd.endsWith("skill_from_agent") || call.cmd === "deploy_skill_to_agent")).toEqual([
      { cmd: "deploy_skill_to_agent", args: { skillId: expect.any(String), agentId: "claude" } },
      { cmd: "undeploy_skill_from_agent", args: { skillId: expect.any(String), agentId: "claude" } },
    ]);
  });

  it("filters by search over name and description and tells an empty result apart", async () => {
    const { core, browser } = fixture;
    const { page } = browser;
    await seedLibrary(core, SKILLS);
    await openShell(browser, core);
    const names = () => page.locator("[data-skill-row] .font-semibold").allTextContents();
    await expect.poll(names).toEqual(["Changelog", "Lint Fix"]);

    const search = page.getByRole("searchbox", { name: "Search skills..." });
    await search.fill("LINT W");
    await expect.poll(names).toEqual(["Lint Fix"]);
    await search.fill("nothing like it");
    await page.getByText("No skills match your search.").waitFor();
    await search.fill("");
    await expect.poll(names).toEqual(["Changelog", "Lint Fix"]);
  });

  it("shows a hostile SKILL.md as text: no markup in the row, heading or document, and nothing runs", async () => {
    const { core, browser } = fixture;
    const { page } = browser;
    const name = "<b>Bold</b> Evil";
    await seedLibrary(core, [
      {
        slug: "bold-evil",
        name,
        description: "Looks <img src=x onerror=\"window.pwned=1\"> harmless",
        body: "<script>window.pwned = 2</script>\n\n<img src=x onerror=\"window.pwned=3\">\n\nSee [the docs](javascript:window.pwned=4) first.",
      },
    ]);
    await openShell(browser, core);

    const row = page.locator("[data-skill-row]").first();
    await expect.poll(() => row.locator(".font-semibold").textContent()).toBe(name);
    expect(await row.locator("b, img").count()).toBe(0);
    await row.click();
    await expect.poll(() => page.locator(".app-detail h2").textContent()).toBe(name);

    const toggle = page.getByRole("button", { name: "SKILL.md document" });
    await toggle.click();
    const dialog = page.getByRole("dialog", { name: "SKILL.md document" });
    await dialog.waitFor();
    expect(await toggle.getAttribute("aria-expanded")).toBe("true");
    await expect.poll(() => dialog.textContent()).toContain("<script>window.pwned = 2</script>");
    expect(await page.locator("[role=dialog] img, [role=dialog] script, [role=dialog] b").count()).toBe(0);
    // The close button has the focus once the dialog is open; Escape hands it back to the toggle.
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Cancel");
    const link = dialog.getByText("the docs");
    expect(await link.getAttribute("href")).toBeNull();
    await link.click();
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("SKILL.md document");
    expect(await page.evaluate(() => (window as { pwned?: unknown }).pwned)).toBeUndefined();
  });
});
