import { useCallback, useState } from "react";
import { type DeploymentCall, useDeploymentActions } from "../../api/actions/useDeploymentActions";
import { errorText } from "../../api/runtime";
import { useAppState } from "../../state/AppStateProvider";

// Shows a failed action's text in the error toast; the caller's own state stays as the failure left it.
export function useReportFailure() {
  const { notifyError } = useAppState();
  return useCallback((reason: unknown) => notifyError(errorText(reason)), [notifyError]);
}

// This view's or pane's own deployments: pending while one runs, a failure shown in the error toast. `busyKey` names
// the button that started the running one (the key the view gave it) until its answer and the lists read after it.
export function useReportedDeployment() {
  const { runDeployment, isPending } = useDeploymentActions();
  const report = useReportFailure();
  const [busyKey, setBusyKey] = useState<string | null>(null);
  const deploy = useCallback(
    (key: string, send: DeploymentCall) => {
      setBusyKey(key);
      void runDeployment(send)
        .catch(report)
        .finally(() => setBusyKey((current) => (current === key ? null : current)));
    },
    [runDeployment, report],
  );
  // Pending as long as a button is busy, so that the others never wake while it still works.
  return { deploy, isPending: isPending || busyKey !== null, busyKey };
}
