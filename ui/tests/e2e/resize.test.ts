import { describe, expect, it } from "vitest";
import { coreAndBrowserPerTest, openShell, seedLibrary } from "./harness";

describe("the detail pane's resize handle", () => {
  const fixture = coreAndBrowserPerTest();

  it("follows the arrow keys and a drag within 340..620 px and starts at 420 px after a reload", async () => {
    const { core, browser } = fixture;
    const { page } = browser;
    await seedLibrary(core, [{ slug: "one", name: "One", description: "The only skill." }]);
    await openShell(browser, core);
    const handle = page.getByRole("separator", { name: "Resize detail panel" });
    const detail = page.locator(".app-detail");
    const state = async () => ({
      value: Number(await handle.getAttribute("aria-valuenow")),
      width: Math.round((await detail.boundingBox())!.width),
    });
    expect(await state()).toEqual({ value: 420, width: 420 });
    expect([await handle.getAttribute("aria-valuemin"), await handle.getAttribute("aria-valuemax")]).toEqual(["340", "620"]);

    await handle.focus();
    await page.keyboard.press("ArrowLeft");
    expect(await state()).toEqual({ value: 436, width: 436 });
    await page.keyboard.press("Home");
    await page.keyboard.press("ArrowUp");
    expect((await state()).value).toBe(436);
    for (let i = 0; i < 6; i++) await page.keyboard.press("ArrowRight");
    expect((await state()).value).toBe(340);
    await page.keyboard.press("ArrowRight");
    expect(await state()).toEqual({ value: 340, width: 340 });

    // Back to 420, then 500 px to the left: the pane stops at its widest.
    for (let i = 0; i < 5; i++) await page.keyboard.press("ArrowLeft");
    expect((await state()).value).toBe(420);
    const box = (await handle.boundingBox())!;
    const y = box.y + box.height / 2;
    await page.mouse.move(box.x + box.width / 2, y);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 - 250, y, { steps: 5 });
    expect(await page.evaluate(() => document.body.classList.contains("detail-resizing"))).toBe(true);
    expect((await state()).value).toBe(620);
    await page.mouse.move(box.x + box.width / 2 - 500, y, { steps: 5 });
    await page.mouse.up();
    expect(await state()).toEqual({ value: 620, width: 620 });
    expect(await page.evaluate(() => document.body.classList.contains("detail-resizing"))).toBe(false);

    await page.reload();
    await page.locator(".app-shell").waitFor();
    expect(await state()).toEqual({ value: 420, width: 420 });
  });
});
