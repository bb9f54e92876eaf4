import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { useDeploymentActions } from "../api/actions/useDeploymentActions";
import { errorText, events, isDesktopRuntime, listenEvent } from "../api/runtime";
import { useAppState } from "../state/AppStateProvider";

// A deployment made from the tray. The event carries no lists, so the three deployment lists are read again; an
// invalidation alone would re-read only the lists a mounted view happens to observe.
export function useDeploymentEvents() {
  const { i18n } = useTranslation();
  const { notify, notifyError } = useAppState();
  const { refreshAfterExternalDeployment } = useDeploymentActions();

  useEffect(() => {
    if (!isDesktopRuntime()) return;
    let cancelled = false;
    let unlisten: (() => void) | null = null;
    listenEvent(events.deploymentChanged, () => {
      notify(i18n.t("status.menuBarDeployment"));
      refreshAfterExternalDeployment().catch((reason: unknown) => notifyError(errorText(reason)));
    }).then(
      (stop) => {
        if (cancelled) stop();
        else unlisten = stop;
      },
      (reason: unknown) => {
        if (!cancelled) notifyError(errorText(reason));
      },
    );
    return () => {
      cancelled = true;
      unlisten?.();
    };
  }, [i18n, notify, notifyError, refreshAfterExternalDeployment]);
}
