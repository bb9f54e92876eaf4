import { createServer, type IncomingHttpHeaders } from "node:http";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { type Browser, type Core, openBrowser, startCore } from "./harness";

const OPEN_THE_ADDRESS = "Open the address Dornavelt printed when it started (DORNAVELT_BRIDGE_URL=...).";

// Another program's server on 127.0.0.1 that keeps the headers of every request it gets.
async function otherServer() {
  const seen: IncomingHttpHeaders[] = [];
  const server = createServer((request, response) => {
    seen.push(request.headers);
    response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" }).end("<p>another program</p>");
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const address = server.address();
  const port = typeof address === "object" && address ? address.port : 0;
  return {
    origin: `http://127.0.0.1:${port}`,
    seen,
    close: () =>
      new Promise<void>((done) => {
        server.close(() => done());
        server.closeAllConnections(); // the browser keeps its connections open
      }),
  };
}

const onboardingShows = (browser: Browser) =>
  browser.page.waitForFunction(() => document.body.classList.contains("onboarding-window"));

describe("the session token", () => {
  let core: Core;
  let browser: Browser;
  beforeEach(async () => {
    core = await startCore();
    browser = await openBrowser();
  });
  afterEach(async () => {
    await browser.close();
    await core.stop();
  });

  it("moves from the address into the page's own storage and reaches no other server on 127.0.0.1", async () => {
    const { page } = browser;
    await page.goto(core.url);
    await onboardingShows(browser);
    expect(page.url()).toBe(`${core.origin}/`);
    expect(await page.evaluate(() => sessionStorage.getItem("dornavelt-bridge-token"))).toBe(core.token);

    const other = await otherServer();
    try {
      // Reached from the bridge's page, then visited in the same tab of the same profile.
      await page.evaluate((url) => fetch(`${url}/from-the-bridge-page`, { mode: "no-cors", credentials: "include" }), other.origin);
      await page.goto(`${other.origin}/`);
      await page.evaluate(() => fetch("/from-its-own-page", { credentials: "include" }));
      expect(other.seen.length).toBeGreaterThanOrEqual(3);
      expect(JSON.stringify(other.seen)).not.toContain(core.token);

      // Whatever the other server could send on with what it got, or have the browser send, is refused.
      const targets = await core.ipc<unknown[]>("list_targets");
      const call = JSON.stringify({
        cmd: "create_target",
        args: {
          request: {
            agentId: "claude",
            name: "Intruder",
            scope: "custom",
            path: join(core.home, "intruder"),
            projectRoot: null,
            deployStrategy: "copy",
          },
        },
      });
      for (const headers of other.seen) {
        const forwarded = Object.fromEntries(
          Object.entries(headers).filter(([name]) => !["host", "content-length", "connection"].includes(name)),
        ) as Record<string, string>;
        const response = await fetch(`${core.origin}/__dornavelt/ipc`, { method: "POST", headers: forwarded, body: call });
        expect(response.status).toBe(403);
      }
      await page.evaluate(
        ([bridge, body]) => fetch(`${bridge}/__dornavelt/ipc`, { method: "POST", mode: "no-cors", credentials: "include", body }),
        [core.origin, call] as const,
      );
      expect(await core.ipc<unknown[]>("list_targets")).toEqual(targets);
    } finally {
      await other.close();
    }

    // Back in the same tab without the token in the address, the page still has it.
    await page.goto(`${core.origin}/`);
    await onboardingShows(browser);
  });

  it("has the page without a token, or with a refused one, send the user to the printed address", async () => {
    for (const address of [`${core.origin}/`, `${core.origin}/?token=${"0".repeat(64)}`]) {
      // A tab of its own: session storage is per tab.
      const page = await browser.context.newPage();
      await page.goto(address);
      await expect.poll(() => page.getByRole("alert").textContent()).toBe(OPEN_THE_ADDRESS);
      expect(await page.locator(".app-shell, .onboarding-list").count()).toBe(0);
      expect(page.url()).toBe(`${core.origin}/`);
      await page.close();
    }
  });
});
