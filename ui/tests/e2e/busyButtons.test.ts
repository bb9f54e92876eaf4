import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { coreAndBrowserPerTest, openShell, seedLibrary } from "./harness";

// 128 MiB that are all data (no holes), so that a copy of the skill takes a while.
const BIG_FILE = new Uint8Array(128 << 20).fill(0x5a);

// What a button showed at one moment of its deployment, and whether the pane's other buttons were then dimmed.
type Seen = { busy: string | null; spinner: boolean; othersDisabled: boolean; othersBusy: number };

describe("a deployment's button", () => {
  const fixture = coreAndBrowserPerTest();

  it("shows that the pressed copy sync works until its answer, while the pane's other buttons only wait", async () => {
    const { core, browser } = fixture;
    const { page } = browser;
    const [skill] = await seedLibrary(core, [{ slug: "big-data", name: "Big Data", description: "Carries a large file.", files: { "data.bin": BIG_FILE } }]);
    await core.ipc("create_loadout", { request: { name: "Heavy", skillIds: [skill!.id] } });
    const project = join(core.home, "work", "site");
    mkdirSync(project, { recursive: true });
    await core.ipc("create_target", {
      request: { agentId: "claude", name: "Claude Project", scope: "project", path: join(project, ".claude", "skills"), projectRoot: project, deployStrategy: "copy" },
    });
    await openShell(browser, core);
    await page.getByRole("button", { name: "Heavy" }).click();

    const workspaces = page.getByRole("region", { name: "Deploy to Workspaces" });
    const sync = workspaces.locator("button").filter({ hasText: "Claude" });
    await expect.poll(() => sync.textContent()).toBe("ClaudeSync");
    expect(await sync.getAttribute("aria-busy")).toBe("false");
    const selector = await sync.evaluate((button) => `[data-target="${button.getAttribute("data-target")}"]`);
    // Every change the page makes to the pane is looked at as it is made, however quickly the copy ends.
    await page.evaluate((pressed) => {
      const pane = document.querySelector(".app-detail")!;
      const seen: Seen[] = [];
      (window as unknown as { seen: Seen[] }).seen = seen;
      const look = () => {
        const button = pane.querySelector(pressed);
        if (!button) return;
        const others = [...pane.querySelectorAll<HTMLButtonElement>("button[data-agent], button[data-target]")].filter((other) => other !== button);
        seen.push({
          busy: button.getAttribute("aria-busy"),
          spinner: button.querySelector("[data-busy-spinner]") !== null,
          othersDisabled: others.length > 0 && others.every((other) => other.disabled),
          othersBusy: others.filter((other) => other.getAttribute("aria-busy") === "true").length,
        });
      };
      new MutationObserver(look).observe(pane, { subtree: true, childList: true, attributes: true, characterData: true });
    }, selector);

    await sync.click();
    await expect.poll(() => sync.textContent(), { timeout: 30_000 }).toBe("ClaudeSynced");
    await expect.poll(() => sync.getAttribute("aria-busy")).toBe("false");
    expect(await sync.locator("[data-busy-spinner]").count()).toBe(0);
    expect(await sync.isDisabled()).toBe(false);

    const seen = await page.evaluate(() => (window as unknown as { seen: Seen[] }).seen);
    const busy = seen.filter((moment) => moment.busy === "true");
    expect(busy.length).toBeGreaterThan(0);
    // While it worked: its spinner showed, every other button of the pane waited disabled, and none of them was busy.
    expect(busy.every((moment) => moment.spinner && moment.othersDisabled && moment.othersBusy === 0)).toBe(true);
    expect(seen.at(-1)).toMatchObject({ busy: "false", spinner: false, othersBusy: 0 });
    expect(browser.calls.filter((call) => call.cmd === "sync_loadout_to_target")).toHaveLength(1);
  });
});
