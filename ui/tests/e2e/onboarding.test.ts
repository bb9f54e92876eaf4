import { existsSync, mkdirSync, readFileSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { type Browser, type Core, coreAndBrowserPerTest, openBrowser, seedSkillFolder, serveDist, SUMMARIZE } from "./harness";

const SOURCES = [
  "Claude Code",
  "Codex",
  "Gemini",
  "Agents",
  "cc-switch",
  "Cursor",
  "OpenClaw",
  "Hermes",
  "Pi Agent",
  "Antigravity",
  "Trae",
  "WorkBuddy",
  "Grok",
];

const seed = (core: Core, folder: string, slug: string, name: string, body?: string) =>
  seedSkillFolder(core, folder, { slug, name, description: `${name} for tests`, body });

// Each source row: its label and its status text.
const sourceRows = (page: Page) =>
  page.locator(".onboarding-list li").evaluateAll((rows) =>
    rows.map((row) => {
      const texts = [...row.querySelectorAll(":scope > span")].map((span) => span.textContent ?? "");
      return [row.querySelector(":scope > span:nth-child(2) > span")?.textContent ?? "", texts.at(-1) ?? ""];
    }),
  );

async function startScan(page: Page, url: string) {
  await page.goto(url);
  await page.getByRole("button", { name: "Scan local skills" }).click();
}

// Whether the element at that point, or the one matching the selector, drags the window.
const dragsAt = (page: Page, x: number, y: number) =>
  page.evaluate(([px, py]) => document.elementFromPoint(px!, py!)?.hasAttribute("data-dornavelt-drag-region"), [x, y]);
const drags = (page: Page, selector: string) =>
  page.locator(selector).first().evaluate((element) => element.hasAttribute("data-dornavelt-drag-region"));
const animation = (page: Page, selector: string) =>
  page.locator(selector).first().evaluate((element) => getComputedStyle(element).animationName);
const windowCalls = (browser: Browser) =>
  browser.calls.filter((call) => call.cmd.startsWith("plugin:window|")).map((call) => [call.cmd, call.args]);

const onboardingShows = (page: Page) =>
  page.waitForFunction(() => document.body.classList.contains("onboarding-window"));

describe("the first-run onboarding over the real core", () => {
  const fixture = coreAndBrowserPerTest({ fakePeers: true });

  it("scans the sources in order, ticks one candidate per skill and imports each in a call of its own", async () => {
    const { core, browser, fake } = fixture;
    const { page } = browser;
    // The service's summaries are held, so the analysis the imports start still runs when the shell opens (without
    // a service the shell drops the analysis pane as soon as the job's start answers idle).
    await fake.script(SUMMARIZE, { hold: true });
    const originals = [
      seed(core, ".claude/skills", "docs", "Docs"),
      seed(core, ".claude/skills", "lint", "Lint"),
      // The same skill name (so the same slug) as in Claude Code's folder, with other content.
      seed(core, ".codex/skills", "docs", "Docs", "The Codex copy."),
      seed(core, ".codex/skills", "review", "Review"),
      seed(core, ".agents/skills", "notes", "Notes"),
    ];

    await page.goto(core.url);
    await page.getByRole("button", { name: "Scan local skills" }).waitFor();
    // The page drags the undecorated window, except where its text and controls are.
    expect(await dragsAt(page, 20, 450)).toBe(true);
    for (const selector of ["h1", "button", ".onboarding-text li"]) expect(await drags(page, selector)).toBe(false);
    expect(await animation(page, ".onboarding-band")).not.toBe("none");
    expect(windowCalls(browser)).toEqual([["plugin:window|set_decorations", { decorations: false }]]);
    await page.getByRole("button", { name: "Scan local skills" }).click();
    await page.getByRole("button", { name: "Review 5 skills" }).waitFor();
    const status = (label: string, count: number) => [label, count > 0 ? `${count} new` : "Not found"];
    expect(await sourceRows(page)).toEqual(
      SOURCES.map((label) => status(label, { "Claude Code": 2, Codex: 2, Agents: 1 }[label] ?? 0)),
    );
    const scans = browser.calls.filter((call) => call.cmd === "scan_skill_dirs").map((call) => call.args.paths);
    expect(scans).toEqual([".claude/skills", ".codex/skills", ".agents/skills"].map((folder) => [join(core.home, folder)]));

    await page.getByRole("button", { name: "Review 5 skills" }).click();
    await page.getByRole("heading", { name: "5 skills ready to collect." }).waitFor();
    const ticks = await page.getByRole("checkbox").evaluateAll((boxes) =>
      boxes.map((box) => [box.closest("label")!.querySelector(".font-mono")!.textContent, (box as HTMLInputElement).checked]),
    );
    const ticked = (folder: string, on: boolean) => [join(core.home, folder), on];
    expect(ticks).toEqual(
      expect.arrayContaining([
        ticked(".claude/skills/docs", true),
        ticked(".claude/skills/lint", true),
        ticked(".codex/skills/docs", false),
        ticked(".codex/skills/review", true),
        ticked(".agents/skills/notes", true),
      ]),
    );
    expect(ticks).toHaveLength(5);

    await page.getByRole("button", { name: "Import 4 skills" }).click();
    await page.getByText("Vault ready").waitFor();
    expect(await page.getByRole("heading", { name: "4 skills collected." }).count()).toBe(1);
    const imports = browser.calls.filter((call) => call.cmd === "batch_import_skills");
    expect(imports.map((call) => call.args)).toEqual(
      [".claude/skills/docs", ".claude/skills/lint", ".codex/skills/review", ".agents/skills/notes"].map((folder) => ({
        plans: [{ candidatePath: join(core.home, folder), action: "import" }],
        locale: "en",
      })),
    );
    for (const slug of ["docs", "lint", "review", "notes"]) expect(existsSync(join(core.vaultPath, slug, "SKILL.md"))).toBe(true);
    expect(readFileSync(join(core.vaultPath, "docs", "SKILL.md"), "utf8")).toBe(originals[0]);
    const folders = [".claude/skills/docs", ".claude/skills/lint", ".codex/skills/docs", ".codex/skills/review", ".agents/skills/notes"];
    expect(folders.map((folder) => readFileSync(join(core.home, folder, "SKILL.md"), "utf8"))).toEqual(originals);

    await page.getByRole("button", { name: "Enter skill library" }).click();
    await page.locator(".app-shell").waitFor();
    expect(windowCalls(browser)).toEqual([
      ["plugin:window|set_decorations", { decorations: false }],
      ["plugin:window|set_decorations", { decorations: true }],
      ["plugin:window|set_title_bar_style", { style: "overlay" }],
    ]);
    const bar = page.getByRole("progressbar", { name: "First import skill analysis progress" });
    expect(await bar.getAttribute("aria-valuemax")).toBe("4");
    expect(await page.evaluate(() => document.body.classList.contains("onboarding-window"))).toBe(false);
    expect(await page.evaluate(() => localStorage.getItem("dornavelt-onboarding-v2-state"))).toBe("completed");
    await fake.release(SUMMARIZE);
  });

  it("finds nothing: scans again, enters an empty Vault, and never shows the onboarding again", async () => {
    const { core, browser } = fixture;
    const { page } = browser;
    await page.emulateMedia({ reducedMotion: "reduce" });
    await startScan(page, core.url);
    await page.getByRole("button", { name: "Scan again" }).click();
    await page.getByRole("button", { name: "Enter empty Vault" }).waitFor();
    expect(await sourceRows(page)).toEqual(SOURCES.map((label) => [label, "Not found"]));
    expect(browser.commands.filter((command) => command === "get_default_scan_paths")).toHaveLength(2);
    expect(browser.commands).not.toContain("scan_skill_dirs");
    await page.getByRole("button", { name: "Back" }).click();
    // Asked for less motion, the welcome drawing stands still.
    expect([await animation(page, ".onboarding-band"), await animation(page, ".onboarding-tile")]).toEqual(["none", "none"]);
    await page.getByRole("button", { name: "Scan local skills" }).click();

    await page.getByRole("button", { name: "Enter empty Vault" }).click();
    await page.locator(".app-shell").waitFor();
    expect(await page.getByRole("progressbar").count()).toBe(0);
    await page.reload();
    await page.locator(".app-shell").waitFor();
    expect(await page.locator(".onboarding-page").count()).toBe(0);
  });

  // Each kind of file that fails the scan of its source, made in the first source (Claude Code's folder).
  const BAD_FILES = [
    {
      kind: "a SKILL.md that is not UTF-8",
      make(home: string) {
        mkdirSync(join(home, ".claude/skills/cafe"), { recursive: true });
        writeFileSync(join(home, ".claude/skills/cafe/SKILL.md"), Buffer.from("---\nname: caf\xe9\n---\n", "latin1"));
      },
      error: "IO error: ~/.claude/skills/cafe/SKILL.md: stream did not contain valid UTF-8",
    },
    {
      kind: "a SKILL.md link that leads out of its folder",
      make(home: string) {
        writeFileSync(join(home, "notes.md"), "---\nname: Private notes\n---\n");
        mkdirSync(join(home, ".claude/skills/evil"), { recursive: true });
        symlinkSync(join(home, "notes.md"), join(home, ".claude/skills/evil/SKILL.md"));
      },
      error: "IO error: ~/.claude/skills/evil/SKILL.md: Link leads outside the skill folder",
    },
  ];

  it.each(BAD_FILES)("scans on past $kind: its source's row names it, the review shows the other sources' skills", async ({ make, error }) => {
    const { core, browser } = fixture;
    const { page } = browser;
    seed(core, ".claude/skills", "fine", "Fine");
    make(core.home);
    seed(core, ".codex/skills", "review", "Review");
    seed(core, ".agents/skills", "notes", "Notes");

    await startScan(page, core.url);
    await page.getByRole("button", { name: "Review 2 skills" }).waitFor();
    const rows = await sourceRows(page);
    expect(rows.slice(0, 4)).toEqual([
      ["Claude Code", "Could not scan"],
      ["Codex", "1 new"],
      ["Gemini", "Not found"],
      ["Agents", "1 new"],
    ]);
    expect(await page.locator('.onboarding-list li[data-source-state="failed"] .onboarding-source-error').textContent()).toBe(error);
    expect(await page.getByRole("alert").count()).toBe(0);

    await page.getByRole("button", { name: "Review 2 skills" }).click();
    await page.getByRole("heading", { name: "2 skills ready to collect." }).waitFor();
    await page.getByRole("button", { name: "Import 2 skills" }).click();
    await page.getByRole("heading", { name: "2 skills collected." }).waitFor();
    for (const slug of ["review", "notes"]) expect(existsSync(join(core.vaultPath, slug, "SKILL.md"))).toBe(true);

    // Settings › Import scans every source at once: the same file fails it, and its toast names the file.
    await page.getByRole("button", { name: "Enter skill library" }).click();
    await page.getByRole("navigation").getByRole("button", { name: "Settings" }).click();
    await page.getByRole("button", { name: "Scan for Skills" }).click();
    await expect.poll(() => page.locator(".app-toast-slot [role=alert]").textContent()).toBe(error);
  });
});

describe("the built page under another host name", () => {
  let server: Awaited<ReturnType<typeof serveDist>>;
  let browser: Browser;
  beforeEach(async () => {
    server = await serveDist();
    browser = await openBrowser({ args: ["--host-resolver-rules=MAP dornavelt.test 127.0.0.1"] });
  });
  afterEach(async () => {
    const problems = [...browser.problems];
    await browser.close();
    await server.close();
    expect(problems).toEqual([]);
  });

  it("shows the onboarding, and scanning puts the runtime's text in the alert, never sample data", async () => {
    const { page } = browser;
    const url = server.url.replace("127.0.0.1", "dornavelt.test");
    await page.goto(url);
    // The skills read fails (after the query library's retries), which counts as an empty library.
    await onboardingShows(page);
    await page.getByRole("button", { name: "Scan local skills" }).click();
    const alert = page.getByRole("alert");
    await alert.waitFor();
    expect(await alert.textContent()).toBe("Error: Dornavelt requires its desktop runtime");
    expect(await page.locator("body").innerText()).not.toContain("/web-preview");
  });
});
