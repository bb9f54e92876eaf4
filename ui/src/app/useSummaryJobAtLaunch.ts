import { useQueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useRef, useState } from "react";
import { getSkillSummaryJobStatus, startPendingSkillSummaries } from "../api/commands";
import { queryKeys } from "../api/queryKeys";
import { errorText, events, isDesktopRuntime, listenEvent } from "../api/runtime";
import type { Locale, SkillSummaryJobStatus } from "../api/types";
import { isFirstImportComplete, shouldStartSummaryJob } from "./summaryJob";

export interface SummaryJobAtLaunch {
  status: SkillSummaryJobStatus | null;
  error: string | null;
  firstImportComplete: boolean;
  isRetrying: boolean;
  retry: () => Promise<void>;
}

const LIBRARY_REFRESH_MS = 500;

// Follows the summary job for the shell and starts it at launch and after a change of language. Each run is
// cancelled when it is replaced or the shell goes, so late answers and subscriptions change nothing.
export function useSummaryJobAtLaunch(
  importedIds: readonly string[],
  locale: Locale,
  summarised: number,
  onFirstImportComplete: () => void,
): SummaryJobAtLaunch {
  const client = useQueryClient();
  const [status, setStatus] = useState<SkillSummaryJobStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [firstImportComplete, setFirstImportComplete] = useState(false);
  const [isRetrying, setIsRetrying] = useState(false);
  const retrying = useRef(false);
  // The answers of the read and the start travel apart from the events, so events can overtake them: an answer
  // overtaken is older than they are, and later events keep coming until the run ends. Counted for the page's life.
  const eventsSeen = useRef(0);
  const lastEvent = useRef<SkillSummaryJobStatus | null>(null);
  const unlessOvertaken = useCallback(async (request: () => Promise<SkillSummaryJobStatus>) => {
    const before = eventsSeen.current;
    const answer = await request();
    return { answer, overtaken: eventsSeen.current !== before };
  }, []);
  const idsKey = importedIds.join("\n");

  useEffect(() => {
    const ids = idsKey === "" ? [] : idsKey.split("\n");
    let cancelled = false;
    let unlisten: (() => void) | null = null;

    // The library is read again at most once per interval while the job runs, and at once when it stops: a job
    // failing offline reports thousands of skills a second, and each read carries the whole library.
    let refreshTimer: ReturnType<typeof setTimeout> | undefined;
    const refreshLibrary = () => {
      clearTimeout(refreshTimer);
      refreshTimer = undefined;
      void client.invalidateQueries({ queryKey: queryKeys.skillsRoot });
    };
    const take = (next: SkillSummaryJobStatus) => {
      if (cancelled) return;
      setStatus(next);
      setError(null);
      if (!next.running) refreshLibrary();
      else if (refreshTimer === undefined) refreshTimer = setTimeout(refreshLibrary, LIBRARY_REFRESH_MS);
    };

    const takeEvent = (next: SkillSummaryJobStatus) => {
      eventsSeen.current += 1;
      lastEvent.current = next;
      take(next);
    };

    void (async () => {
      try {
        if (isDesktopRuntime()) {
          const stop = await listenEvent<SkillSummaryJobStatus>(events.summaryJobProgress, takeEvent);
          if (cancelled) {
            stop();
            return;
          }
          unlisten = stop;
        }
        const read = await unlessOvertaken(getSkillSummaryJobStatus);
        if (cancelled) return;
        if (!read.overtaken) take(read.answer);
        const current = read.overtaken && lastEvent.current ? lastEvent.current : read.answer;
        if (shouldStartSummaryJob(current, ids)) {
          const started = await unlessOvertaken(() => startPendingSkillSummaries(locale));
          if (!started.overtaken) take(started.answer);
        }
      } catch (reason) {
        if (!cancelled) setError(errorText(reason));
      }
    })();

    return () => {
      cancelled = true;
      clearTimeout(refreshTimer);
      unlisten?.();
    };
  }, [client, idsKey, locale, unlessOvertaken]);

  useEffect(() => {
    if (status && isFirstImportComplete(status, importedIds, summarised)) setFirstImportComplete(true);
  }, [status, importedIds, summarised]);

  const announced = useRef(false);
  useEffect(() => {
    if (!firstImportComplete || announced.current) return;
    announced.current = true;
    onFirstImportComplete();
  }, [firstImportComplete, onFirstImportComplete]);

  const retry = useCallback(async () => {
    if (retrying.current) return;
    retrying.current = true;
    setIsRetrying(true);
    setError(null);
    try {
      const started = await unlessOvertaken(() => startPendingSkillSummaries(locale));
      if (!started.overtaken) setStatus(started.answer);
    } catch (reason) {
      setError(errorText(reason));
    } finally {
      retrying.current = false;
      setIsRetrying(false);
    }
  }, [locale, unlessOvertaken]);

  return { status, error, firstImportComplete, isRetrying, retry };
}
