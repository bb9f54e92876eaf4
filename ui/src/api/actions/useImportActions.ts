import { useQueryClient } from "@tanstack/react-query";
import { useLocale } from "../../i18n/useLocale";
import * as commands from "../commands";
import { queryKeys } from "../queryKeys";
import type { ImportPlan, ScanSource } from "../types";
import { storeIn, useAction, useActions } from "./useAction";

const existingPaths = (sources: ScanSource[]) => sources.filter((source) => source.exists).map((source) => source.path);

export function useImportActions() {
  const locale = useLocale();
  const client = useQueryClient();
  const actions = useActions("import");
  const loadSources = () => storeIn(client, queryKeys.defaultScanPaths, commands.getDefaultScanPaths());
  const refresh = async () => {
    const skills = await commands.listVaultSkills();
    void client.invalidateQueries({ queryKey: queryKeys.skillsRoot });
    const deploymentStates = await storeIn(client, queryKeys.deploymentStates, commands.listDeploymentStates());
    return { skills, deploymentStates };
  };

  const refreshLibrary = useAction(actions, refresh);
  const scanDefaultSources = useAction(actions, async () => {
    const sources = await loadSources();
    const candidates = await commands.scanSkillDirs(existingPaths(sources));
    return { sources, candidates };
  });
  const importSkills = useAction(actions, async (plans: ImportPlan[]) => {
    const results = await commands.batchImportSkills(plans, locale);
    return { results, ...(await refresh()) };
  });
  return {
    refreshLibrary,
    scanDefaultSources,
    importSkills,
    ...actions.state,
  };
}
