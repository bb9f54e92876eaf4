import { readdirSync } from "node:fs";
import { join, relative } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { type Browser, DIST, openBrowser, serveDist } from "./harness";

describe("the built interface without the core", () => {
  let server: Awaited<ReturnType<typeof serveDist>>;
  let browser: Browser;
  beforeEach(async () => {
    server = await serveDist();
    browser = await openBrowser();
  });
  afterEach(async () => {
    const problems = [...browser.problems];
    await browser.close();
    await server.close();
    expect(problems).toEqual([]);
  });

  it("answers through the preview on 127.0.0.1 and never reaches for the bridge", async () => {
    const requested: string[] = [];
    browser.page.on("request", (request) => requested.push(new URL(request.url()).pathname));
    await browser.page.goto(server.url);
    await browser.page.getByText("Loading skills...").waitFor();
    expect(await browser.page.evaluate(() => "__DORNAVELT__" in window)).toBe(false);
    expect(requested.filter((path) => path.startsWith("/__dornavelt"))).toEqual([]);
    expect(await browser.page.evaluate(() => document.documentElement.lang)).toBe("en");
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
