import { useQueryClient } from "@tanstack/react-query";
import * as commands from "../commands";
import { queryKeys } from "../queryKeys";
import type { DeploymentResult } from "../types";
import { useAction, useActions } from "./useAction";

// One of the deployment commands, called with its arguments: a deploy or undeploy of a skill, a sync or undeploy of
// a loadout, clearing an agent.
export type DeploymentCall = () => Promise<DeploymentResult>;

export function useDeploymentActions() {
  const client = useQueryClient();
  const actions = useActions("deployments");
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
  const deploy = async (send: DeploymentCall) => {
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

  const runDeployment = useAction(actions, deploy);
  const refreshAfterExternalDeployment = useAction(actions, refreshAll);
  return {
    runDeployment,
    refreshAfterExternalDeployment,
    ...actions.state,
  };
}
