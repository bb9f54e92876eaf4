import { useCallback } from "react";
import { type DeploymentCall, useDeploymentActions } from "../../api/actions/useDeploymentActions";
import { errorText } from "../../api/runtime";
import { useAppState } from "../../state/AppStateProvider";

// Shows a failed action's text in the error toast; the caller's own state stays as the failure left it.
export function useReportFailure() {
  const { notifyError } = useAppState();
  return useCallback((reason: unknown) => notifyError(errorText(reason)), [notifyError]);
}

// This view's or pane's own deployments: pending while one runs, a failure shown in the error toast.
export function useReportedDeployment() {
  const { runDeployment, isPending } = useDeploymentActions();
  const report = useReportFailure();
  const deploy = useCallback(
    (send: DeploymentCall) => {
      runDeployment(send).catch(report);
    },
    [runDeployment, report],
  );
  return { deploy, isPending };
}
