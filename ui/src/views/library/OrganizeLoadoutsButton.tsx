import { LoaderCircle, Sparkles } from "lucide-react";
import { useTranslation } from "react-i18next";
import { useLoadoutActions } from "../../api/actions/useLoadoutActions";
import { useLoadoutOrganizationStatus } from "../../api/queries";
import { useAppState } from "../../state/AppStateProvider";
import { organizedLoadout, organizeLook, organizeToast } from "./libraryRules";
import { useReportFailure } from "./useReportedActions";

// Asks the analysis service to organise the library into loadouts, then leads to the first loadout it made.
export function OrganizeLoadoutsButton({ libraryEmpty }: { libraryEmpty: boolean }) {
  const { t } = useTranslation();
  const { setActiveLoadoutFilter, setSelected, notify } = useAppState();
  const status = useLoadoutOrganizationStatus();
  const { organizeLoadouts, isPending: organizing } = useLoadoutActions();
  const report = useReportFailure();
  const look = organizeLook(organizing, status.data?.mode === "reconcile");

  const organize = async () => {
    try {
      const result = await organizeLoadouts();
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
