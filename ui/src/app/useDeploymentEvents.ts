import { useQueryClient } from "@tanstack/react-query";
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { queryKeys } from "../api/queryKeys";
import { errorText, events, isDesktopRuntime, listenEvent } from "../api/runtime";
import { useAppState } from "../state/AppStateProvider";

// A deployment made from the tray: the event carries no lists, so the three deployment lists are read again.
export function useDeploymentEvents() {
  const client = useQueryClient();
  const { i18n } = useTranslation();
  const { notify, notifyError } = useAppState();

  useEffect(() => {
    if (!isDesktopRuntime()) return;
    let cancelled = false;
    let unlisten: (() => void) | null = null;
    listenEvent(events.deploymentChanged, () => {
      void client.invalidateQueries({ queryKey: queryKeys.targets });
      void client.invalidateQueries({ queryKey: queryKeys.deploymentStates });
      void client.invalidateQueries({ queryKey: queryKeys.deploymentHistory(20) });
      notify(i18n.t("status.menuBarDeployment"));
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
  }, [client, i18n, notify, notifyError]);
}
