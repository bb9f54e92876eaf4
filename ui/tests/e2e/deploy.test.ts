import { existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { type Browser, type Core, openBrowser, openShell, seedLibrary, serveDevelopment, startCore } from "./harness";
import { type DesktopTools, desktopTools } from "./desktopTools";

const SKILLS = [{ slug: "release-notes", name: "Release Notes", description: "Write release notes from merged changes." }];

describe("the Deploy view", () => {
  let tools: DesktopTools;
  let core: Core;
  let browser: Browser;
  beforeEach(async () => {
    tools = desktopTools();
    core = await startCore(tools.env);
    browser = await openBrowser();
    await seedLibrary(core, SKILLS);
    await openShell(browser, core);
    await browser.page.getByRole("navigation").getByRole("button", { name: "Deploy" }).click();
  });
  afterEach(async () => {
    const problems = [...browser.problems];
    await browser.close();
    await core.stop();
    tools.remove();
    expect(problems).toEqual([]);
  });

  const section = (name: string) => browser.page.getByRole("region", { name });
  const rowNames = (name: string) => section(name).getByTestId("target-row").locator("span.truncate").allTextContents();
  const toast = (role: "alert" | "status") => browser.page.locator(`.app-toast-slot [role=${role}]`);

  it("lists the first-start targets and moves an accepted suggestion among them", async () => {
    const { page } = browser;
    await expect.poll(() => rowNames("Global deployment folders")).toEqual(["Claude Code", "Codex", "Gemini"]);
    const badge = page.getByTestId("suggestion-count");
    await expect.poll(() => badge.textContent()).toBe("8");

    await page.getByRole("button", { name: /Agents you can add/ }).click();
    const cursor = page.getByTestId("suggestion-row").filter({ hasText: "Cursor" });
    expect(await cursor.locator("code").textContent()).toBe(join(core.home, ".cursor", "skills"));
    await cursor.getByRole("button", { name: "Add" }).click();
    await expect.poll(() => toast("status").textContent()).toBe('Target "Cursor" created');
    await expect.poll(() => rowNames("Global deployment folders")).toEqual(["Claude Code", "Codex", "Gemini", "Cursor"]);
    expect(await badge.textContent()).toBe("7");
    expect(await page.getByTestId("suggestion-row").filter({ hasText: "Cursor" }).count()).toBe(0);
  });

  it("detects a project's ten locations, adds the ticked two as one workspace and shows them configured next time", async () => {
    const { page } = browser;
    const project = join(core.home, "work", "my-app");
    mkdirSync(join(project, ".claude", "skills"), { recursive: true });
    const detect = async () => {
      await page.getByRole("button", { name: "Add workspace" }).click();
      await page.getByLabel("Workspace folder").fill(project);
      await page.getByRole("button", { name: "Detect" }).click();
      await page.getByText("Detected locations").waitFor();
      return page.getByTestId("detected-location");
    };
    const describeRows = (rows: Awaited<ReturnType<typeof detect>>) =>
      rows.evaluateAll((items) =>
        items.map((item) => {
          const box = item.querySelector("input")!;
          return `${box.checked ? "x" : " "}${box.disabled ? "d" : " "} ${item.textContent}`;
        }),
      );

    let rows = await detect();
    const first = await describeRows(rows);
    expect(first).toHaveLength(10);
    expect(first.filter((row) => row.startsWith("x"))).toEqual([
      "x  Claude.claude/skillsFound",
      "x  AgentsRecommended.agents/skillsWill create",
    ]);
    expect(first).toContain("   Codex.codex/skillsWill create");
    await page.getByRole("button", { name: "Add 2 locations" }).click();
    await expect.poll(() => toast("status").textContent()).toBe("2 workspace location(s) added");
    expect(await page.getByTestId("workspace-form").count()).toBe(0);

    const group = section("Project workspaces").getByTestId("workspace-group");
    expect(await group.count()).toBe(1);
    expect(await group.locator("button").first().innerText()).toContain("my-app\nShared ready\n" + project);
    await group.getByRole("button", { name: /my-app/ }).click();
    expect(await group.getByTestId("target-row").locator("span.truncate").allTextContents()).toEqual(["Claude", "Agents"]);

    rows = await detect();
    const again = await describeRows(rows);
    expect(again.filter((row) => row.startsWith("x"))).toEqual([
      "xd ClaudeConfigured.claude/skillsFound",
      "xd AgentsRecommendedConfigured.agents/skillsWill create",
    ]);
    expect(await page.getByRole("button", { name: "Add 0 locations" }).isDisabled()).toBe(true);
  });

  it("shows the core's refusal of a relative workspace folder and adds nothing", async () => {
    const { page } = browser;
    await page.getByRole("button", { name: "Add workspace" }).click();
    await page.getByLabel("Workspace folder").fill("work/my-app");
    await page.getByRole("button", { name: "Detect" }).click();
    await page.getByText("Detected locations").waitFor();
    await page.getByRole("button", { name: /^Add [1-9]\d* locations?$/ }).click();
    await expect
      .poll(() => toast("alert").textContent())
      .toMatch(/^Invalid input: Target path must be absolute: "work\/my-app\/\.[a-z]+\/skills"$/);
    expect(await page.getByTestId("workspace-form").count()).toBe(1);
    expect(await section("Project workspaces").count()).toBe(0);
  });

  it("deletes a target after confirmation and keeps its folder", async () => {
    const { page } = browser;
    const folder = join(core.home, ".codex", "skills");
    mkdirSync(folder, { recursive: true });
    const codex = section("Global deployment folders").getByTestId("target-row").filter({ hasText: "Codex" });
    await codex.hover();
    await codex.getByRole("button", { name: "Delete" }).click();
    const dialog = page.getByRole("alertdialog", { name: 'Delete target "Codex"?' });
    expect(await dialog.innerText()).toContain("It will not delete the folder or skill files.");
    await dialog.getByRole("button", { name: "Delete" }).click();
    await expect.poll(() => toast("status").textContent()).toBe('Target "Codex" deleted');
    await expect.poll(() => rowNames("Global deployment folders")).toEqual(["Claude Code", "Gemini"]);
    expect(existsSync(folder)).toBe(true);
  });

  it("hands a location to the folder opener and shows the opener's failure", async () => {
    const claude = section("Global deployment folders").getByTestId("target-row").filter({ hasText: "Claude Code" });
    await claude.hover();
    await claude.getByRole("button", { name: "Open in Finder" }).click();
    const path = join(core.home, ".claude", "skills");
    await expect.poll(() => tools.runs("xdg-open")).toEqual([[path]]);

    tools.script("xdg-open", "", 4);
    await claude.getByRole("button", { name: "Open in Finder" }).click();
    await expect.poll(() => toast("alert").textContent()).toBe(`Failed to open folder: ${path}`);
  });
});

describe("the Deploy view in the preview", () => {
  it("shows the preview's refusal to open a folder", async () => {
    const server = await serveDevelopment();
    const browser = await openBrowser();
    try {
      await browser.page.goto(server.url);
      await browser.page.getByRole("navigation").getByRole("button", { name: "Deploy" }).click();
      const row = browser.page.getByTestId("target-row").first();
      await row.hover();
      await row.getByRole("button", { name: "Open in Finder" }).click();
      await expect
        .poll(() => browser.page.locator(".app-toast-slot [role=alert]").textContent())
        .toBe("Error: “open_target_folder”在网页 UI 预览模式下不可用，请在 Dornavelt Mac App 中测试此操作。");
      expect(browser.problems).toEqual([]);
    } finally {
      await browser.close();
      await server.close();
    }
  });
});
