import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  type Browser,
  coreAndBrowserPerTest,
  DIST,
  openBrowser,
  openShell,
  seedLibrary,
  serveDevelopment,
  serveDist,
} from "./harness";

describe("the development server without the core", () => {
  let server: Awaited<ReturnType<typeof serveDevelopment>>;
  let browser: Browser;
  beforeEach(async () => {
    server = await serveDevelopment();
    browser = await openBrowser();
  });
  afterEach(async () => {
    const problems = [...browser.problems];
    await browser.close();
    await server.close();
    expect(problems).toEqual([]);
  });

  it("boots into the shell on sample data without onboarding and never reaches for the bridge", async () => {
    const { page } = browser;
    const requested: string[] = [];
    page.on("request", (request) => requested.push(new URL(request.url()).pathname));
    await page.goto(server.url);
    await page.locator(".app-shell").waitFor();
    await expect.poll(() => page.getByTestId("vault-path").textContent()).toBe("/web-preview/vault");
    expect(await page.evaluate(() => localStorage.getItem("dornavelt-onboarding-v2-state"))).toBe("completed");
    expect(await page.evaluate(() => document.body.classList.contains("onboarding-window"))).toBe(false);
    expect(await page.evaluate(() => "__DORNAVELT__" in window)).toBe(false);
    expect(requested.filter((path) => path.startsWith("/__dornavelt"))).toEqual([]);
    expect(await page.evaluate(() => document.documentElement.lang)).toBe("en");
  });
});

describe("a page served by the core", () => {
  const fixture = coreAndBrowserPerTest();

  it("never shows sample data: an empty library gets the onboarding, not the preview's shell", async () => {
    const { core, browser } = fixture;
    await browser.page.goto(core.url);
    await browser.page.waitForFunction(() => document.body.classList.contains("onboarding-window"));
    expect(await browser.page.locator(".app-shell").count()).toBe(0);
    expect(await browser.page.evaluate(() => localStorage.getItem("dornavelt-onboarding-v2-state"))).toBeNull();
    expect(browser.commands).toContain("list_vault_skills");
  });

  it("never shows sample data: a seeded library shows its own Vault", async () => {
    const { core, browser } = fixture;
    await seedLibrary(core, [{ slug: "only-skill", name: "Only Skill", description: "The one real skill." }]);
    await openShell(browser, core);
    await expect.poll(() => browser.page.getByTestId("vault-path").textContent()).toBe(core.vaultPath);
    const skills = await browser.page.evaluate(() => window.__DORNAVELT__!.invoke("list_vault_skills", { locale: "en" }));
    expect((skills as { slug: string }[]).map((skill) => skill.slug)).toEqual(["only-skill"]);
    expect(await browser.page.locator("body").innerText()).not.toContain("/web-preview");
  });
});

describe("the built interface", () => {
  it("carries none of the sample core", () => {
    const script = readdirSync(join(DIST, "assets")).find((name) => name.endsWith(".js"))!;
    const text = readFileSync(join(DIST, "assets", script), "utf8");
    for (const sample of ["/web-preview/", "在网页 UI 预览模式下不可用"]) expect(text).not.toContain(sample);
  });

  it("served on the preview's own address without the core, shows the onboarding rather than sample data", async () => {
    const server = await serveDist();
    const browser = await openBrowser();
    try {
      await browser.page.goto(server.url);
      await browser.page.waitForFunction(() => document.body.classList.contains("onboarding-window"));
      expect(await browser.page.locator(".app-shell").count()).toBe(0);
      expect(await browser.page.locator("body").innerText()).not.toContain("/web-preview");
      expect(browser.problems).toEqual([]);
    } finally {
      await browser.close();
      await server.close();
    }
  });
});

describe("the build output", () => {
  it("is the page, one script, one stylesheet, the brand icon and the two page icons", () => {
    const files = readdirSync(DIST, { recursive: true, withFileTypes: true })
      .filter((entry) => entry.isFile())
      .map((entry) => relative(DIST, join(entry.parentPath, entry.name)));
    expect(files).toHaveLength(6);
    expect(files).toEqual(expect.arrayContaining([
      "apple-touch-icon.png",
      expect.stringMatching(/^assets\/dornavelt-icon-[\w-]+\.png$/),
      expect.stringMatching(/^assets\/index-[\w-]+\.css$/),
      expect.stringMatching(/^assets\/index-[\w-]+\.js$/),
      "favicon.png",
      "index.html",
    ]));
  });
});
