import * as commands from "../commands";
import { queryKeys } from "../queryKeys";
import { type DeploymentRequest, deploymentSender, unknownDeploymentKind } from "./deploymentRequest";
import { useActionHook } from "./usePendingRunner";

export function useDeploymentActions() {
  return useActionHook((run, client) => {
    const refreshStates = async () => {
      const states = await commands.listDeploymentStates();
      client.setQueryData(queryKeys.deploymentStates, states);
      return states;
    };
    const refreshHistory = async () => {
      const history = await commands.listDeploymentHistory(20);
      client.setQueryData(queryKeys.deploymentHistory(20), history);
      return history;
    };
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
    return {
      refreshDeploymentStates: () => run(refreshStates),
      refreshDeploymentHistory: () => run(refreshHistory),
      runDeployment: (request: DeploymentRequest) =>
        run(async () => {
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
        }),
      refreshAfterExternalDeployment: () => run(refreshAll),
    };
  });
}
