import { lstatSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { coreAndBrowserPerTest, openShell, seedLibrary, type TrayEntry } from "./harness";

const ids = (entries: TrayEntry[]): string[] => entries.flatMap((entry) => [entry.id, ...ids(entry.children)]);

describe("a deployment made from the tray", () => {
  const fixture = coreAndBrowserPerTest();

  it("shows the status toast and re-reads the three deployment lists without a reload", async () => {
    const { core, browser } = fixture;
    const { page } = browser;
    const skills = await seedLibrary(core, [
      { slug: "lint-fix", name: "Lint Fix", description: "Fix lint warnings." },
      { slug: "changelog", name: "Changelog", description: "Keep the changelog." },
    ]);
    const detail = await core.ipc<{ loadout: { id: string } }>("create_loadout", {
      request: { name: "Daily", skillIds: skills.map((skill) => skill.id) },
    });
    const syncItem = `sync_loadout:claude:${detail.loadout.id}`;
    await expect.poll(async () => ids(await core.trayMenu())).toContain(syncItem);

    const events = page.waitForResponse((response) => new URL(response.url()).pathname === "/__dornavelt/events");
    await openShell(browser, core);
    await events;
    await page.evaluate(() => ((window as { pageLife?: string }).pageLife = "first"));
    const before = browser.commands.length;

    await core.selectTrayItem(syncItem);
    const toast = page.getByRole("status");
    await expect.poll(() => toast.textContent()).toBe("Menu bar deployment updated");
    await expect
      .poll(() => browser.commands.slice(before).sort())
      .toEqual(expect.arrayContaining(["list_deployment_history", "list_deployment_states", "list_targets"]));
    expect(await page.evaluate(() => (window as { pageLife?: string }).pageLife)).toBe("first");
    expect(await page.getByRole("alert").count()).toBe(0);
    expect(lstatSync(join(core.home, ".claude", "skills", "lint-fix")).isSymbolicLink()).toBe(true);

    // The toast leaves by itself (its 3 s lifetime is the unit tests' to time; a loaded machine stretches it here).
    await toast.waitFor({ state: "detached", timeout: 30_000 });
  });
});
