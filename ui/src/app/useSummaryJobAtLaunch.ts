import { useQueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useRef, useState } from "react";
import { getSkillSummaryJobStatus, startPendingSkillSummaries } from "../api/commands";
import { queryKeys } from "../api/queryKeys";
import { errorText, events, isDesktopRuntime, listenEvent } from "../api/runtime";
import type { Locale, SkillRecord, SkillSummaryJobStatus } from "../api/types";
import { isFirstImportComplete, shouldStartSummaryJob } from "./summaryJob";

export interface SummaryJobAtLaunch {
  status: SkillSummaryJobStatus | null;
  error: string | null;
  firstImportComplete: boolean;
  // A start answered without running: there is no analysis service to ask, so there is no job status to show.
  unavailable: boolean;
  isRetrying: boolean;
  retry: () => Promise<void>;
}

// While the job runs the library is read again at most once per interval: the shortest, or so many times as long
// as the last read took, so that a library of thousands of skills is not read over and over.
const LIBRARY_REFRESH_MS = 500;
const LIBRARY_REFRESH_SHARE = 20;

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
  const [unavailable, setUnavailable] = useState(false);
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

    // Each read of the library carries all of it, so it is read again only for summaries it may lack: once a
    // status counts more completed skills than the one before (each run counts from 0), at most once per interval
    // while the job runs, and at once when it stops.
    // The first status is measured against the library as read: a run that ended before the page listened may have
    // stored summaries after that read.
    let completedBefore: number | null = null;
    let summariesUnread = false;
    let refreshTimer: ReturnType<typeof setTimeout> | undefined;
    let refreshInterval = LIBRARY_REFRESH_MS;
    const refreshLibrary = () => {
      clearTimeout(refreshTimer);
      refreshTimer = undefined;
      summariesUnread = false;
      const started = performance.now();
      void client.invalidateQueries({ queryKey: queryKeys.skillsRoot }).then(() => {
        refreshInterval = Math.max(LIBRARY_REFRESH_MS, LIBRARY_REFRESH_SHARE * (performance.now() - started));
      });
    };
    const bringsSummaries = (next: SkillSummaryJobStatus) => {
      const before = completedBefore;
      completedBefore = next.completed;
      if (before !== null) return next.completed > before;
      const library = client.getQueryData<SkillRecord[]>(queryKeys.skills(locale));
      return next.completed > 0 && (library === undefined || library.some((skill) => skill.summary === null));
    };
    const take = (next: SkillSummaryJobStatus) => {
      if (cancelled) return;
      setStatus(next);
      setError(null);
      if (bringsSummaries(next)) summariesUnread = true;
      if (!summariesUnread) return;
      if (!next.running) refreshLibrary();
      else if (refreshTimer === undefined) refreshTimer = setTimeout(refreshLibrary, refreshInterval);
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
          if (cancelled) return;
          setUnavailable(!started.answer.running);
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
      setUnavailable(!started.answer.running);
      if (!started.overtaken) setStatus(started.answer);
    } catch (reason) {
      setError(errorText(reason));
    } finally {
      retrying.current = false;
      setIsRetrying(false);
    }
  }, [locale, unlessOvertaken]);

  return { status, error, firstImportComplete, unavailable, isRetrying, retry };
}
