import { useQueryClient } from "@tanstack/react-query";
import * as commands from "../commands";
import { queryKeys } from "../queryKeys";
import { type DeploymentRequest, deploymentSender, unknownDeploymentKind } from "./deploymentRequest";
import { useAction, useActionKey, useActionState } from "./useAction";

export function useDeploymentActions() {
  const client = useQueryClient();
  const key = useActionKey("deployments");
  const refreshAll = async () => {
    const [targets, deploymentStates, deploymentHistory] = await Promise.all([
      commands.listTargets(),
      commands.listDeploymentStates(),
      commands.listDeploymentHistory(20),
    ]);
    client.setQueryData(queryKeys.targets, targets);
    client.setQueryData(queryKeys.deploymentStates, deploymentStates);
    client.setQueryData(queryKeys.deploymentHistory(20), deploymentHistory);
    return { targets, deploymentStates, deploymentHistory };
  };
  const deploy = async (request: DeploymentRequest) => {
    const send = deploymentSender(request);
    if (!send) throw unknownDeploymentKind(request);
    let result;
    try {
      result = await send();
    } catch (reason) {
      // Files may have moved before the command failed: re-read the lists, then report the command's failure.
      await refreshAll().catch(() => {});
      throw reason;
    }
    return { result, ...(await refreshAll()) };
  };

  const runDeployment = useAction(key, deploy);
  const refreshAfterExternalDeployment = useAction(key, refreshAll);
  return {
    runDeployment,
    refreshAfterExternalDeployment,
    ...useActionState(key),
  };
}
