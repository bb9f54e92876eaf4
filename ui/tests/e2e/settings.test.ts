import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { coreAndBrowserPerTest, openShell, seedLibrary } from "./harness";

const LIBRARY = [{ slug: "release-notes", name: "Release Notes", description: "Write release notes from merged changes." }];

function writeSkill(folder: string, slug: string, name: string) {
  mkdirSync(join(folder, slug), { recursive: true });
  writeFileSync(join(folder, slug, "SKILL.md"), `---\nname: ${name}\ndescription: ${name} for tests.\n---\n\n# ${name}\n`);
}

describe("Settings", () => {
  const fixture = coreAndBrowserPerTest({ fakePeers: true });

  const openSettings = async (tab?: string) => {
    await openShell(fixture.browser, fixture.core);
    await fixture.browser.page.getByRole("navigation").getByRole("button", { name: "Settings" }).click();
    if (tab) await fixture.browser.page.getByRole("tab", { name: tab }).click();
  };
  const toast = () => fixture.browser.page.locator(".app-toast-slot [role=status]");

  it("scans the default folders, imports the new skills it ticked, and offers them as existing afterwards", async () => {
    const { core, browser } = fixture;
    const { page } = browser;
    await seedLibrary(core, LIBRARY);
    const codex = join(core.home, ".codex", "skills");
    writeSkill(codex, "lint-fix", "Lint Fix");
    writeSkill(codex, "changelog", "Changelog");
    await openSettings();

    const sources = page.getByTestId("scan-source");
    await expect.poll(() => sources.count()).toBeGreaterThan(3);
    const stateOf = async (path: string) => (await sources.filter({ hasText: path }).innerText()).replace(path, "").trim();
    expect(await stateOf(codex)).toBe("Found");
    expect(await stateOf(join(core.home, ".agents", "skills"))).toBe("Found");
    expect(await stateOf(join(core.home, ".cursor", "skills"))).toBe("Not found");

    const candidates = page.getByTestId("import-candidate");
    const describeCandidates = () =>
      candidates.evaluateAll((rows) => (rows as HTMLElement[]).map((row) => `${row.querySelector("input")!.checked ? "x" : " "} ${row.innerText.replace(/\n/g, " | ")}`));
    await page.getByRole("button", { name: "Scan for Skills" }).click();
    await expect.poll(() => toast().textContent()).toBe("Found 3 skill(s)");
    expect((await describeCandidates()).sort()).toEqual([
      "  Release Notes | Write release notes from merged changes. | Exists",
      "x Changelog | Changelog for tests. | New",
      "x Lint Fix | Lint Fix for tests. | New",
    ]);

    await page.getByRole("button", { name: "Import 2 skill(s)" }).click();
    await expect.poll(() => toast().textContent()).toBe("Imported 2 skill(s)");
    expect(await candidates.count()).toBe(0);
    const sent = browser.calls.find((call) => call.cmd === "batch_import_skills")!;
    expect(sent.args.locale).toBe("en");
    expect(sent.args.plans).toHaveLength(2);
    expect(sent.args.plans).toEqual(
      expect.arrayContaining([
        { candidatePath: join(codex, "lint-fix"), action: "import" },
        { candidatePath: join(codex, "changelog"), action: "import" },
      ]),
    );

    await page.getByRole("button", { name: "Scan for Skills" }).click();
    await expect.poll(() => describeCandidates()).toHaveLength(3);
    expect((await describeCandidates()).every((row) => row.startsWith(" ") && row.endsWith("| Exists"))).toBe(true);
    expect(await page.getByRole("button", { name: /^Import \d+ skill/ }).count()).toBe(0);

    await page.getByRole("navigation").getByRole("button", { name: "Skill Library" }).click();
    await expect
      .poll(() => page.locator("[data-skill-row] .font-semibold").allTextContents())
      .toEqual(["Changelog", "Lint Fix", "Release Notes"]);
  });

  it("names the ticked rows that did not import and says why, beside the count", async () => {
    const { core, browser } = fixture;
    const { page } = browser;
    await seedLibrary(core, LIBRARY);
    // The same name as the library's skill, with other content: a conflict.
    writeSkill(join(core.home, ".codex", "skills"), "release-notes", "Release Notes");
    await openSettings();
    await page.getByRole("button", { name: "Scan for Skills" }).click();
    const conflict = page.getByTestId("import-candidate").filter({ hasText: "Conflict" });
    await conflict.locator("input").check();
    await page.getByRole("button", { name: "Import 1 skill(s)" }).click();

    await expect
      .poll(() => page.locator(".app-toast-slot [role=alert]").textContent())
      .toBe("Not imported: Release Notes. A different Skill with this name already exists");
    expect(await page.evaluate(() => window.__DORNAVELT__!.invoke("list_vault_skills", {}))).toHaveLength(1);
  });

  it("applies Light and 中文 at once, keeps them over a reload, and reads skills and summaries in Chinese", async () => {
    const { core, browser } = fixture;
    const { page } = browser;
    await seedLibrary(core, LIBRARY);
    await openSettings("Theme");
    await page.getByRole("button", { name: "Light" }).click();
    expect(await page.evaluate(() => [document.body.dataset.appTheme, localStorage.getItem("dornavelt-theme")])).toEqual(["light", "light"]);

    await page.getByRole("tab", { name: "Language" }).click();
    // The shell asks for summaries again only while no job runs.
    await expect.poll(() => core.ipc<{ running: boolean }>("get_skill_summary_job_status").then((job) => job.running)).toBe(false);
    const before = browser.calls.length;
    await page.getByRole("button", { name: "中文" }).click();
    await page.getByRole("heading", { name: "设置" }).waitFor();
    // The switch keeps the user where they were: the shell is not torn down while skills read again.
    expect(await page.getByRole("tab", { name: "语言" }).getAttribute("aria-selected")).toBe("true");
    await expect.poll(() => page.getByRole("button", { name: "中文" }).getAttribute("aria-pressed")).toBe("true");
    expect(await page.evaluate(() => [document.documentElement.lang, localStorage.getItem("dornavelt-lang")])).toEqual(["zh-CN", "zh"]);
    await expect
      .poll(() => browser.calls.slice(before).filter((call) => call.args.locale === "zh").map((call) => call.cmd))
      .toEqual(expect.arrayContaining(["list_vault_skills", "start_pending_skill_summaries"]));

    await page.reload();
    await page.locator(".app-shell").waitFor();
    await page.getByRole("navigation").getByRole("button", { name: "设置" }).waitFor();
    expect(await page.evaluate(() => document.body.dataset.appTheme)).toBe("light");
  });
});
