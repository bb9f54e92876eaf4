import { useQueryClient } from "@tanstack/react-query";
import { LoaderCircle, Sparkles } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useLoadoutActions } from "../../api/actions/useLoadoutActions";
import { generateLoadouts } from "../../api/commands";
import { useLoadoutOrganizationStatus } from "../../api/queries";
import { queryKeys } from "../../api/queryKeys";
import { useLocale } from "../../i18n/useLocale";
import { useAppState } from "../../state/AppStateProvider";
import { organizedLoadout, organizeLook, organizeToast } from "./libraryRules";
import { useReportFailure } from "./useReportedActions";

// Asks the analysis service to organise the library into loadouts, then leads to the first loadout it made.
export function OrganizeLoadoutsButton({ libraryEmpty }: { libraryEmpty: boolean }) {
  const { t } = useTranslation();
  const locale = useLocale();
  const client = useQueryClient();
  const { setActiveLoadoutFilter, setSelected, notify } = useAppState();
  const status = useLoadoutOrganizationStatus();
  const { refreshLoadouts } = useLoadoutActions();
  const report = useReportFailure();
  const [organizing, setOrganizing] = useState(false);
  const look = organizeLook(organizing, status.data?.mode === "reconcile");

  const organize = async () => {
    setOrganizing(true);
    try {
      const result = await generateLoadouts(locale);
      // A pane already showing one of these loadouts shows its new members at once.
      for (const detail of [...result.created, ...result.updated]) {
        client.setQueryData(queryKeys.loadoutDetail(detail.loadout.id), detail);
      }
      await refreshLoadouts();
      const loadout = organizedLoadout(result);
      if (loadout) {
        setActiveLoadoutFilter(loadout.id);
        setSelected({ kind: "loadout", item: loadout });
      }
      const toast = organizeToast(result);
      // Each key's own values are filled in by organizeToast.
      notify(t(toast.key, toast.values as { created: number; updated: number; count: number }));
    } catch (reason) {
      report(reason);
    } finally {
      setOrganizing(false);
    }
  };

  return (
    <button
      type="button"
      title={t(look.hint)}
      disabled={organizing || libraryEmpty}
      onClick={() => void organize()}
      className="inline-flex h-8 items-center gap-1.5 rounded-full border border-accent/30 bg-accent/10 px-3 text-xs font-medium text-accent hover:bg-accent/15 disabled:opacity-50"
    >
      {organizing ? (
        <LoaderCircle aria-hidden="true" className="size-3.5 animate-spin" />
      ) : (
        <Sparkles aria-hidden="true" className="size-3.5" />
      )}
      {t(look.text)}
    </button>
  );
}
