import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { type Browser, type Core, coreAndBrowserPerTest, openShell, seedLibrary, SUMMARIZE } from "./harness";

const SUMMARY = {
  one_liner: "Turns lint output into fixes",
  tagline: "Lint, fixed",
  purpose: "Fix lint warnings",
  best_for: ["large repositories"],
  outputs: ["a patch"],
  example_requests: ["Fix the warnings in src"],
  requirements: [],
  warnings: [],
  core_capabilities: ["reads linter output"],
  when_to_use: ["Input: a failing lint run", "whenever the build is red"],
  how_to_use: ["ask for it"],
  slash_commands: [" /lint-fix ", "/lint-fix", "", "/lint-plan", "/lint-ship", "/lint-test"],
  keywords: ["eslint"],
  category: "quality",
  confidence: 0.9,
  generated_locale: "en-US",
  generated_at: "2026-01-02T03:04:05+00:00",
  summary_version: "skill-human-summary-v3",
};

const json = (status: number, body: unknown) => ({ status, headers: [["Content-Type", "application/json"]] as [string, string][], body: JSON.stringify(body) });

async function summaryJobIdle(core: Core) {
  await expect
    .poll(async () => (await core.ipc<{ running: boolean }>("get_skill_summary_job_status")).running, { timeout: 30_000 })
    .toBe(false);
}

// Opens the shell and waits until the summary job it starts at launch has run its course.
async function openShellAfterLaunchJob(browser: Browser, core: Core) {
  const started = browser.page.waitForResponse((response) => {
    const request = response.request();
    return new URL(request.url()).pathname === "/__dornavelt/ipc" && request.postDataJSON()?.cmd === "start_pending_skill_summaries";
  });
  await openShell(browser, core);
  await started;
  await summaryJobIdle(core);
}

const toast = (page: Page) => page.getByRole("status").textContent();

describe("the library with the analysis service", () => {
  const fixture = coreAndBrowserPerTest({ fakePeers: true });

  it("generates a summary, lists its cleaned commands, copies one, and keeps it when a refresh fails", async () => {
    const { core, browser, fake } = fixture;
    const { page } = browser;
    // Every summary the background job asks for fails, so the skill starts without one.
    await fake.script(SUMMARIZE, { answer: json(500, { error: "busy" }) });
    await seedLibrary(core, [{ slug: "lint-fix", name: "Lint Fix", description: "Fix lint warnings." }]);
    await summaryJobIdle(core);
    await openShellAfterLaunchJob(browser, core);
    await browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: core.origin });

    await page.locator("[data-skill-row]").first().click();
    const section = page.getByRole("region", { name: "Skill Summary" });
    await expect.poll(() => section.textContent()).toContain("Fix lint warnings.");
    await fake.script(SUMMARIZE, { answer: json(200, { summary: SUMMARY }) });
    await section.getByRole("button", { name: "Generate Summary" }).click();
    await section.getByRole("button", { name: "Refresh Summary" }).waitFor();
    expect(await section.textContent()).toContain("Turns lint output into fixes");

    const whenToUse = page.getByRole("region", { name: "When To Use" });
    expect(await whenToUse.locator("li").first().locator("span").textContent()).toBe("Input");
    expect(await whenToUse.locator("li").allTextContents()).toEqual(["Inputa failing lint run", "whenever the build is red"]);

    const commands = page.getByRole("region", { name: "Commands" });
    const listed = () => commands.locator("code").allTextContents();
    expect(await listed()).toEqual(["/lint-fix", "/lint-plan", "/lint-ship"]);
    await commands.getByRole("button", { name: "Show 1 more" }).click();
    expect(await listed()).toEqual(["/lint-fix", "/lint-plan", "/lint-ship", "/lint-test"]);
    await commands.getByRole("button", { name: "Show fewer commands" }).waitFor();

    const row = commands.locator("li").filter({ hasText: "/lint-plan" });
    await row.hover();
    await row.getByRole("button", { name: "/lint-plan" }).click();
    await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toBe("/lint-plan");
    await row.locator("svg.text-success").waitFor();

    await fake.script(SUMMARIZE, { answer: json(500, { error: "down for maintenance" }) });
    await section.getByRole("button", { name: "Refresh Summary" }).click();
    const failure = section.locator(".text-danger");
    await failure.waitFor();
    const coreText = await core.ipc("refresh_skill_summary", { skillId: (await core.ipc<{ id: string }[]>("list_vault_skills"))[0]!.id, locale: "en" }).catch((error: Error) => error.message.replace(/^refresh_skill_summary: /, ""));
    expect(await failure.textContent()).toBe(coreText);
    expect(await section.textContent()).toContain("Turns lint output into fixes");
  });

  it("organises loadouts: the new one becomes filter and selection, a second run finds nothing to change", async () => {
    const { core, browser } = fixture;
    const { page } = browser;
    await seedLibrary(core, [
      { slug: "lint-fix", name: "Lint Fix", description: "Fix lint warnings." },
      { slug: "changelog", name: "Changelog", description: "Keep the changelog." },
    ]);
    await summaryJobIdle(core);
    await openShellAfterLaunchJob(browser, core);

    const organize = page.getByRole("button", { name: "AI Organize Loadouts" });
    await organize.click();
    await expect.poll(() => toast(page)).toBe("Created 1 and improved 0 Loadouts");
    await expect.poll(() => page.locator(".app-detail h2").textContent()).toBe("Suggested");
    await expect.poll(() => page.locator('button[aria-pressed="true"]').textContent()).toBe("Suggested2");

    await organize.click();
    await expect.poll(() => toast(page)).toBe("No Skills or Loadouts changed; nothing needs reorganizing");
    expect(await page.locator(".app-detail h2").textContent()).toBe("Suggested");
    expect(await page.locator('button[aria-pressed="true"]').textContent()).toBe("Suggested2");
    expect(browser.commands.filter((command) => command === "generate_loadouts")).toHaveLength(2);
  });
});
