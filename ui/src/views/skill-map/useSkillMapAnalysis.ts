import { useIsMutating, useMutation, useQueryClient } from "@tanstack/react-query";
import { useCallback } from "react";
import { useTranslation } from "react-i18next";
import { analyzeSkillMap } from "../../api/commands";
import { queryKeys } from "../../api/queryKeys";
import { errorText } from "../../api/runtime";
import type { Locale } from "../../api/types";
import { useLocale } from "../../i18n/useLocale";
import { useAppState } from "../../state/AppStateProvider";
import { removeStored, storageKeys } from "../../state/storage";

// Runs a Skill Map analysis and writes its answer into the cache, where the pane reads it without a second read. It is
// kept in the page's cache rather than in one pane, so that an analysis under way outlives the pane that started it.
export function useSkillMapAnalysis() {
  const { t } = useTranslation();
  const locale = useLocale();
  const client = useQueryClient();
  const { notify, notifyError } = useAppState();
  const running = useIsMutating({ mutationKey: queryKeys.skillMapAnalysis }) > 0;
  const { mutateAsync } = useMutation({
    mutationKey: queryKeys.skillMapAnalysis,
    mutationFn: (lang: Locale) => analyzeSkillMap(lang),
    onSuccess: (analysis, lang) => {
      client.setQueryData(queryKeys.skillMap(lang), analysis);
      removeStored(storageKeys.legacySkillMapReport);
      notify(t("skillMap.updateSuccess"));
    },
    onError: (reason) => notifyError(errorText(reason)),
  });
  // Resolves true when the analysis was stored, false when it failed (the error toast has shown it).
  const analyze = useCallback(
    () =>
      mutateAsync(locale).then(
        () => true,
        () => false,
      ),
    [mutateAsync, locale],
  );
  return { running, analyze };
}
