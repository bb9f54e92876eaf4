import { useQueryClient } from "@tanstack/react-query";
import * as commands from "../commands";
import { queryKeys } from "../queryKeys";
import type { CreateTargetRequest, TargetRecord, TargetSuggestion } from "../types";
import { storeIn, useAction, useActions } from "./useAction";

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
  const client = useQueryClient();
  const actions = useActions("targets");
  const refresh = () => storeIn(client, queryKeys.targets, commands.listTargets());
  const create = async (request: CreateTargetRequest): Promise<{ target: TargetRecord; targets: TargetRecord[] }> => {
    const target = await commands.createTarget(request);
    return { target, targets: await refresh() };
  };

  const refreshTargetSuggestions = useAction(actions, async () => {
    const [agentAdapters, globalSuggestions] = await Promise.all([commands.listAgentAdapters(), commands.suggestGlobalTargets()]);
    client.setQueryData(queryKeys.agentAdapters, agentAdapters);
    client.setQueryData(queryKeys.globalTargetSuggestions, globalSuggestions);
    return { agentAdapters, globalSuggestions };
  });
  const createTargetFromSuggestion = useAction(actions, (suggestion: TargetFields) => create(targetToRequest(suggestion)));
  const createCustomTarget = useAction(actions, create);
  const generateProjectTargetSuggestions = useAction(actions, (projectRoot: string) =>
    storeIn(client, queryKeys.projectTargetSuggestions(projectRoot), commands.suggestProjectTargets(projectRoot)),
  );
  const deleteSelectedTarget = useAction(actions, async (targetId: string) => {
    await commands.deleteTarget(targetId);
    return refresh();
  });
  return {
    refreshTargetSuggestions,
    createTargetFromSuggestion,
    createCustomTarget,
    generateProjectTargetSuggestions,
    deleteSelectedTarget,
    ...actions.state,
  };
}
