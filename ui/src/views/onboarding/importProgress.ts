import { useSyncExternalStore } from "react";

export interface ImportProgress {
  // Candidate paths whose import call has returned in this run.
  processed: ReadonlySet<string>;
  active: string | null;
}

const NONE: ImportProgress = { processed: new Set(), active: null };

// Drawing the list takes the page's thread from the calls, and an import run moves on faster than frames are drawn:
// often enough to read as live progress, seldom enough that the run pays little for it.
export const PROGRESS_INTERVAL_MS = 250;

// The progress of one onboarding's import runs, outside React: a run reports each call as it goes, and the screen
// gets a new snapshot at most once an interval, and at once when the run starts or ends.
export function createImportProgress() {
  let shown = NONE;
  let processed = new Set<string>();
  let active: string | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let shownAt = -Infinity;
  const listeners = new Set<() => void>();

  const publish = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    shownAt = performance.now();
    shown = { processed: new Set(processed), active };
    for (const listener of listeners) listener();
  };
  const publishSoon = () => {
    if (timer !== null) return;
    timer = setTimeout(publish, Math.max(0, shownAt + PROGRESS_INTERVAL_MS - performance.now()));
  };

  return {
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
        if (listeners.size === 0 && timer !== null) {
          clearTimeout(timer);
          timer = null;
        }
      };
    },
    snapshot: () => shown,
    reset() {
      processed = new Set();
      active = null;
      publish();
    },
    importing(path: string) {
      active = path;
      publishSoon();
    },
    done(path: string) {
      processed.add(path);
      publishSoon();
    },
    end() {
      active = null;
      publish();
    },
  };
}

export type ImportProgressStore = ReturnType<typeof createImportProgress>;

export function useImportProgress(store: ImportProgressStore): ImportProgress {
  return useSyncExternalStore(store.subscribe, store.snapshot);
}
