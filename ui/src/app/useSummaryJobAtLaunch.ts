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
  const idsKey = importedIds.join("\n");

  useEffect(() => {
    const ids = idsKey === "" ? [] : idsKey.split("\n");
    let cancelled = false;
    let unlisten: (() => void) | null = null;

    const take = (next: SkillSummaryJobStatus) => {
      if (cancelled) return;
      setStatus(next);
      setError(null);
      void client.invalidateQueries({ queryKey: queryKeys.skillsRoot });
    };

    void (async () => {
      try {
        if (isDesktopRuntime()) {
          const stop = await listenEvent<SkillSummaryJobStatus>(events.summaryJobProgress, take);
          if (cancelled) {
            stop();
            return;
          }
          unlisten = stop;
        }
        const current = await getSkillSummaryJobStatus();
        if (cancelled) return;
        take(current);
        if (shouldStartSummaryJob(current, ids)) take(await startPendingSkillSummaries(locale));
      } catch (reason) {
        if (!cancelled) setError(errorText(reason));
      }
    })();

    return () => {
      cancelled = true;
      unlisten?.();
    };
  }, [client, idsKey, locale]);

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
      setStatus(await startPendingSkillSummaries(locale));
    } catch (reason) {
      setError(errorText(reason));
    } finally {
      retrying.current = false;
      setIsRetrying(false);
    }
  }, [locale]);

  return { status, error, firstImportComplete, isRetrying, retry };
}
