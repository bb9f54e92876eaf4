import * as commands from "../commands";
import { queryKeys } from "../queryKeys";
import type { CreateTargetRequest, TargetRecord, TargetSuggestion, UpdateTargetRequest } from "../types";
import { useActionHook } from "./usePendingRunner";

type TargetFields = Pick<TargetSuggestion, "agent_id" | "name" | "scope" | "path" | "project_root" | "deploy_strategy">;

// A suggestion (or any record with its fields) as the request that saves it as a target.
export function targetToRequest(record: TargetFields): CreateTargetRequest {
  return {
    agentId: record.agent_id,
    name: record.name,
    scope: record.scope,
    path: record.path,
    projectRoot: record.project_root,
    deployStrategy: record.deploy_strategy,
  };
}

export function useTargetActions() {
  return useActionHook((run, client) => {
    const refresh = async () => {
      const targets = await commands.listTargets();
      client.setQueryData(queryKeys.targets, targets);
      return targets;
    };
    const create = (request: CreateTargetRequest) =>
      run(async (): Promise<{ target: TargetRecord; targets: TargetRecord[] }> => {
        const target = await commands.createTarget(request);
        return { target, targets: await refresh() };
      });
    return {
      refreshTargets: () => run(refresh),
      refreshTargetSuggestions: () =>
        run(async () => {
          const [agentAdapters, globalSuggestions] = await Promise.all([
            commands.listAgentAdapters(),
            commands.suggestGlobalTargets(),
          ]);
          client.setQueryData(queryKeys.agentAdapters, agentAdapters);
          client.setQueryData(queryKeys.globalTargetSuggestions, globalSuggestions);
          return { agentAdapters, globalSuggestions };
        }),
      createTargetFromSuggestion: (suggestion: TargetFields) => create(targetToRequest(suggestion)),
      createCustomTarget: (request: CreateTargetRequest) => create(request),
      generateProjectTargetSuggestions: (projectRoot: string) =>
        run(async () => {
          const suggestions = await commands.suggestProjectTargets(projectRoot);
          client.setQueryData(queryKeys.projectTargetSuggestions(projectRoot), suggestions);
          return suggestions;
        }),
      saveSelectedTarget: (request: UpdateTargetRequest) =>
        run(async () => {
          await commands.updateTarget(request);
          return refresh();
        }),
      deleteSelectedTarget: (targetId: string) =>
        run(async () => {
          await commands.deleteTarget(targetId);
          return refresh();
        }),
    };
  });
}
