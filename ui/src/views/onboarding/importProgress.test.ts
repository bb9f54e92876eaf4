import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createImportProgress, PROGRESS_INTERVAL_MS } from "./importProgress";

describe("the onboarding's import progress", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("shows a run's start and end at once and what happens between at most once an interval", () => {
    const store = createImportProgress();
    const seen: { processed: string[]; active: string | null }[] = [];
    store.subscribe(() => seen.push({ processed: [...store.snapshot().processed], active: store.snapshot().active }));

    store.reset();
    for (const path of ["a", "b", "c"]) {
      store.importing(path);
      store.done(path);
    }
    expect(seen).toEqual([{ processed: [], active: null }]);
    const before = store.snapshot();
    vi.advanceTimersByTime(PROGRESS_INTERVAL_MS);
    expect(seen.at(-1)).toEqual({ processed: ["a", "b", "c"], active: "c" });
    // Each snapshot is a value of its own: what a screen drew is never changed under it.
    expect([...before.processed]).toEqual([]);

    store.importing("d");
    vi.advanceTimersByTime(PROGRESS_INTERVAL_MS - 1);
    expect(seen).toHaveLength(2);
    store.done("d");
    store.end();
    expect(seen).toHaveLength(3);
    expect(seen.at(-1)).toEqual({ processed: ["a", "b", "c", "d"], active: null });
    vi.advanceTimersByTime(PROGRESS_INTERVAL_MS * 4);
    expect(seen).toHaveLength(3);
  });
});
