import { useQueryClient } from "@tanstack/react-query";
import { useCallback, useRef, useState } from "react";
import { batchImportSkills, getDefaultScanPaths, scanSkillDirs } from "../../api/commands";
import { queryKeys } from "../../api/queryKeys";
import { errorText } from "../../api/runtime";
import type { Locale, ScanSource, SkillCandidate } from "../../api/types";
import { preselectCandidates } from "./candidates";
import { createImportProgress } from "./importProgress";

export type OnboardingStep = "welcome" | "scan" | "review";

export interface OnboardingState {
  step: OnboardingStep;
  sources: ScanSource[];
  scannedSources: ReadonlySet<string>;
  // Sources whose scan failed, each with the failure's text; the scan goes on with the next source.
  failedSources: ReadonlyMap<string, string>;
  activeSource: string | null;
  candidates: SkillCandidate[];
  selectedPaths: ReadonlySet<string>;
  scanning: boolean;
  scanned: boolean;
  importing: boolean;
  completing: boolean;
  importedCount: number | null;
  importedIds: readonly string[];
  error: string | null;
}

const INITIAL: OnboardingState = {
  step: "welcome",
  sources: [],
  scannedSources: new Set(),
  failedSources: new Map(),
  activeSource: null,
  candidates: [],
  selectedPaths: new Set(),
  scanning: false,
  scanned: false,
  importing: false,
  completing: false,
  importedCount: null,
  importedIds: [],
  error: null,
};

const added = <T>(set: ReadonlySet<T>, item: T) => new Set(set).add(item);

// The onboarding's state, its import progress and its four actions. One command at a time: the sources are scanned
// one after another and each candidate is imported in a call of its own, so the screens can show progress per source
// and per candidate.

export function useOnboarding(locale: Locale, onComplete: (importedSkillIds: string[]) => void | Promise<void>) {
  const client = useQueryClient();
  const [state, setState] = useState<OnboardingState>(INITIAL);
  const patch = useCallback((change: Partial<OnboardingState>) => setState((now) => ({ ...now, ...change })), []);
  // Guards against a second press landing before the disabled buttons render.
  const busy = useRef(false);
  const completing = useRef(false);
  // Candidates this onboarding imported (path to skill id), kept across import runs until the next scan: after a
  // failed run they would otherwise come back as "Already in Vault" and be lost from the count and the ids.
  const importedSoFar = useRef(new Map<string, string | null>());
  const current = useRef(state);
  current.current = state;
  const [progress] = useState(createImportProgress);

  const scan = useCallback(async () => {
    if (busy.current) return;
    busy.current = true;
    importedSoFar.current = new Map();
    progress.reset();
    setState({ ...INITIAL, step: "scan", scanning: true });
    try {
      const sources = await getDefaultScanPaths();
      patch({ sources });
      const found: SkillCandidate[] = [];
      for (const source of sources) {
        if (!source.exists) continue;
        patch({ activeSource: source.path });
        // One unreadable skill fails its source's scan; the others still count.
        const failure = await scanSkillDirs([source.path]).then(
          (candidates) => {
            found.push(...candidates.filter((candidate) => candidate.status === "new"));
            return null;
          },
          (reason: unknown) => errorText(reason),
        );
        setState((now) => ({
          ...now,
          candidates: [...found],
          scannedSources: added(now.scannedSources, source.path),
          failedSources: failure === null ? now.failedSources : new Map(now.failedSources).set(source.path, failure),
        }));
      }
      patch({ activeSource: null, selectedPaths: preselectCandidates(found), scanned: true });
    } catch (reason) {
      patch({ error: errorText(reason) });
    } finally {
      patch({ scanning: false, activeSource: null });
      busy.current = false;
    }
  }, [patch, progress]);

  const importSelected = useCallback(async () => {
    const { candidates, selectedPaths } = current.current;
    const selected = candidates.filter((candidate) => selectedPaths.has(candidate.path));
    if (selected.length === 0 || busy.current) return;
    busy.current = true;
    const imported = importedSoFar.current;
    const ids = () => [...imported.values()].filter((id): id is string => id !== null);
    progress.reset();
    patch({ error: null, importing: true, importedCount: null, importedIds: ids() });
    try {
      for (const candidate of selected) {
        if (!imported.has(candidate.path)) {
          progress.importing(candidate.path);
          const results = await batchImportSkills([{ candidatePath: candidate.path, action: "import" }], locale);
          for (const result of results) {
            if (result.status === "imported") imported.set(candidate.path, result.skill?.id ?? null);
          }
        }
        progress.done(candidate.path);
      }
      patch({ importedCount: imported.size });
      void client.invalidateQueries({ queryKey: queryKeys.skillsRoot });
    } catch (reason) {
      patch({ error: errorText(reason) });
    } finally {
      progress.end();
      // The ids are read only once a run has ended, by the completion.
      patch({ importing: false, importedIds: ids() });
      busy.current = false;
    }
  }, [client, locale, patch, progress]);

  const complete = useCallback(async () => {
    if (completing.current) return;
    completing.current = true;
    patch({ completing: true, error: null });
    try {
      void client.invalidateQueries({ queryKey: queryKeys.skillsRoot });
      await onComplete([...current.current.importedIds]);
    } catch (reason) {
      patch({ error: errorText(reason), completing: false });
      completing.current = false;
    }
  }, [client, onComplete, patch]);

  const toggle = useCallback(
    (path: string) =>
      setState((now) => {
        const selectedPaths = new Set(now.selectedPaths);
        if (!selectedPaths.delete(path)) selectedPaths.add(path);
        return { ...now, selectedPaths };
      }),
    [],
  );

  const goTo = useCallback((step: OnboardingStep) => patch({ step }), [patch]);

  return { state, progress, scan, importSelected, complete, toggle, goTo };
}
