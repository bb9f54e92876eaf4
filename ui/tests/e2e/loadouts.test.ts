import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { type Core, coreAndBrowserPerTest, openShell, seedLibrary } from "./harness";

const SKILLS = [
  { slug: "lint-fix", name: "Lint Fix", description: "Fix lint warnings." },
  { slug: "changelog", name: "Changelog", description: "Keep the changelog." },
];

const chips = (page: Page) =>
  page.locator("button[aria-pressed]").evaluateAll((buttons) => buttons.map((b) => `${b.textContent}${b.getAttribute("aria-pressed") === "true" ? " *" : ""}`));
const heading = (page: Page) => page.locator(".app-detail h2").textContent();
const members = (page: Page) => page.getByRole("region", { name: "Skills" }).locator("li .font-medium").allTextContents();

async function addMember(page: Page, query: string, name: string) {
  const field = page.getByRole("textbox", { name: "Search skills to add..." });
  await field.fill(query);
  await page.getByRole("listbox").getByRole("button", { name }).click();
  await expect.poll(() => field.inputValue()).toBe("");
}

// A Claude target in the project folder work/<name> of the home; answers the target's folder.
async function addClaudeWorkspace(core: Core, name: string): Promise<string> {
  const project = join(core.home, "work", name);
  mkdirSync(project, { recursive: true });
  const suggestions = await core.ipc<{ agent_id: string; name: string; path: string; deploy_strategy: string }[]>("suggest_project_targets", { projectRoot: project });
  const claudeProject = suggestions.find((entry) => entry.agent_id === "claude")!;
  await core.ipc("create_target", {
    request: { agentId: "claude", name: claudeProject.name, scope: "project", path: claudeProject.path, projectRoot: project, deployStrategy: claudeProject.deploy_strategy },
  });
  return claudeProject.path;
}

describe("loadouts in the Skill Library", () => {
  const fixture = coreAndBrowserPerTest();

  it("are created inline, filled, emptied, renamed, duplicated and deleted", async () => {
    const { core, browser } = fixture;
    const { page } = browser;
    await seedLibrary(core, SKILLS);
    await openShell(browser, core);

    await page.getByRole("button", { name: "New" }).click();
    await page.getByRole("textbox", { name: "Loadout name" }).fill("  Daily  ");
    await page.keyboard.press("Enter");
    await expect.poll(() => heading(page)).toBe("Daily");
    expect(browser.calls.find((call) => call.cmd === "create_loadout")?.args).toEqual({ request: { name: "Daily", skillIds: [] } });
    await expect.poll(() => chips(page)).toEqual(["All2", "Daily0 *"]);
    await page.getByText("No skills in this loadout yet.").waitFor();
    // The empty loadout's add field has the focus.
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Search skills to add...");

    await addMember(page, "LINT", "Lint Fix");
    await addMember(page, "", "Changelog");
    await expect.poll(() => members(page)).toEqual(["Lint Fix", "Changelog"]);
    await expect.poll(() => page.locator("[data-skill-row] .font-semibold").allTextContents()).toEqual(["Changelog", "Lint Fix"]);
    const changelog = page.getByRole("region", { name: "Skills" }).locator("li").filter({ hasText: "Changelog" });
    await changelog.hover();
    await changelog.getByRole("button", { name: "Remove" }).click();
    await expect.poll(() => members(page)).toEqual(["Lint Fix"]);
    await expect.poll(() => chips(page)).toEqual(["All2", "Daily1 *"]);

    await page.getByRole("button", { name: "More actions" }).click();
    await page.getByRole("menuitem", { name: "Edit name" }).click();
    const rename = page.getByRole("dialog", { name: "Rename loadout" });
    const field = rename.getByRole("textbox", { name: "Loadout name" });
    await expect.poll(() => field.evaluate((input: HTMLInputElement) => [input.selectionStart, input.selectionEnd, document.activeElement === input])).toEqual([0, 5, true]);
    await page.keyboard.type(" Morning ");
    await page.keyboard.press("Enter");
    await rename.waitFor({ state: "detached" });
    await expect.poll(() => heading(page)).toBe("Morning");
    expect(browser.calls.find((call) => call.cmd === "update_loadout")?.args).toEqual({ request: { id: expect.any(String), name: "Morning", icon: "🎯" } });

    await page.getByRole("button", { name: "More actions" }).click();
    await page.getByRole("menuitem", { name: "Duplicate" }).click();
    await expect.poll(() => chips(page)).toEqual(["All2", "Morning1 *", "Morning Copy1"]);
    expect(await heading(page)).toBe("Morning");

    await page.getByRole("button", { name: "More actions" }).click();
    await page.getByRole("menuitem", { name: "Delete loadout" }).click();
    const confirm = page.getByRole("alertdialog", { name: 'Delete "Morning"?' });
    await confirm.getByRole("button", { name: "Delete loadout" }).click();
    await confirm.waitFor({ state: "detached" });
    await page.getByText("Select a skill to view details").waitFor();
    await expect.poll(() => chips(page)).toEqual(["All2 *", "Morning Copy1"]);
    await expect.poll(() => page.locator("[data-skill-row]").count()).toBe(2);
  });

  it("read Synced on the agent's primary target only, and their members read From loadout", async () => {
    const { core, browser } = fixture;
    const { page } = browser;
    const lint = (await seedLibrary(core, SKILLS)).find((skill) => skill.slug === "lint-fix")!;
    const detail = await core.ipc<{ loadout: { id: string } }>("create_loadout", { request: { name: "Daily", skillIds: [lint.id] } });
    await addClaudeWorkspace(core, "site");
    await openShell(browser, core);

    await page.getByRole("button", { name: "Daily" }).click();
    await expect.poll(() => heading(page)).toBe("Daily");
    const deployLoadout = page.getByRole("region", { name: "Deploy Loadout" });
    await deployLoadout.getByRole("button", { name: "Codex: Sync" }).click();
    await deployLoadout.getByRole("button", { name: "Codex: Synced" }).waitFor();

    const workspaces = page.getByRole("region", { name: "Deploy to Workspaces" });
    await expect.poll(() => workspaces.textContent()).toContain("site");
    const claudeWorkspace = workspaces.locator("button").filter({ hasText: "Claude" });
    expect(await claudeWorkspace.textContent()).toBe("ClaudeSync");
    await claudeWorkspace.click();
    await expect.poll(() => claudeWorkspace.textContent()).toBe("ClaudeSynced");
    // Synced into the project only: Claude's own button acts on its global target and still offers a sync.
    expect(await deployLoadout.getByRole("button", { name: "Claude: Sync" }).count()).toBe(1);

    const lintRow = page.locator("[data-skill-row]").filter({ hasText: "Lint Fix" });
    await lintRow.click();
    await expect.poll(() => heading(page)).toBe("Lint Fix");
    const codexButton = page.locator('.app-detail button[data-agent="codex"]');
    await expect.poll(() => codexButton.textContent()).toBe("CodexFrom loadout");
    expect(await codexButton.isDisabled()).toBe(true);
    expect(await lintRow.getByRole("button", { name: "Codex: Click to deploy" }).count()).toBe(1);
    expect(browser.calls.filter((call) => call.cmd.startsWith("sync_loadout")).map((call) => call.args)).toEqual([
      { loadoutId: detail.loadout.id, agentId: "codex" },
      { loadoutId: detail.loadout.id, targetId: expect.any(String) },
    ]);
  });

  it("read Stale once a synced member left the loadout, and a click releases it from the agent", async () => {
    const { core, browser } = fixture;
    const { page } = browser;
    const skills = await seedLibrary(core, SKILLS);
    await core.ipc("create_loadout", { request: { name: "Daily", skillIds: skills.map((skill) => skill.id) } });
    await openShell(browser, core);

    await page.getByRole("button", { name: "Daily" }).click();
    const deployLoadout = page.getByRole("region", { name: "Deploy Loadout" });
    await deployLoadout.getByRole("button", { name: "Codex: Sync" }).click();
    await deployLoadout.getByRole("button", { name: "Codex: Synced" }).waitFor();
    const placed = join(core.home, ".codex", "skills", "changelog");
    expect(existsSync(placed)).toBe(true);

    const changelog = page.getByRole("region", { name: "Skills" }).locator("li").filter({ hasText: "Changelog" });
    await changelog.hover();
    await changelog.getByRole("button", { name: "Remove" }).click();
    await expect.poll(() => members(page)).toEqual(["Lint Fix"]);
    await deployLoadout.getByRole("button", { name: "Codex: Stale" }).click();
    await deployLoadout.getByRole("button", { name: "Codex: Synced" }).waitFor();
    expect(existsSync(placed)).toBe(false);
  });

  it("leave placements behind when deleted, which the skill's own button then takes back", async () => {
    const { core, browser } = fixture;
    const { page } = browser;
    const lint = (await seedLibrary(core, SKILLS)).find((skill) => skill.slug === "lint-fix")!;
    await core.ipc("create_loadout", { request: { name: "Daily", skillIds: [lint.id] } });
    const workspace = await addClaudeWorkspace(core, "site");
    mkdirSync(join(workspace, "my-notes"), { recursive: true });
    writeFileSync(join(workspace, "my-notes", "SKILL.md"), "the user's own");
    await openShell(browser, core);

    await page.getByRole("button", { name: "Daily" }).click();
    const claudeWorkspace = page.getByRole("region", { name: "Deploy to Workspaces" }).locator("button").filter({ hasText: "Claude" });
    await claudeWorkspace.click();
    await expect.poll(() => claudeWorkspace.textContent()).toBe("ClaudeSynced");
    await page.getByRole("button", { name: "More actions" }).click();
    await page.getByRole("menuitem", { name: "Delete loadout" }).click();
    await page.getByRole("alertdialog").getByRole("button", { name: "Delete loadout" }).click();
    await page.getByText("Select a skill to view details").waitFor();
    expect(readdirSync(workspace).sort()).toEqual([".dornavelt", "lint-fix", "my-notes"]);

    await page.locator("[data-skill-row]").filter({ hasText: "Lint Fix" }).click();
    const skillWorkspace = page.getByRole("region", { name: "Deploy to Workspaces" }).locator("button").filter({ hasText: "Claude" });
    await expect.poll(() => skillWorkspace.textContent()).toBe("ClaudeDeployed");
    await skillWorkspace.click();
    await expect.poll(() => skillWorkspace.textContent()).toBe("ClaudeDeploy");
    expect(readdirSync(workspace).sort()).toEqual([".dornavelt", "my-notes"]);
    expect(readFileSync(join(workspace, "my-notes", "SKILL.md"), "utf8")).toBe("the user's own");
    expect(browser.calls.filter((call) => call.cmd === "undeploy_skill_from_target").map((call) => call.args.skillId)).toEqual([lint.id]);
  });
});
