import { useLocale } from "../../i18n/useLocale";
import * as commands from "../commands";
import { queryKeys } from "../queryKeys";
import type { ImportPlan, ScanSource } from "../types";
import { useActionHook } from "./usePendingRunner";

const existingPaths = (sources: ScanSource[]) => sources.filter((source) => source.exists).map((source) => source.path);

export function useImportActions() {
  const locale = useLocale();
  return useActionHook((run, client) => {
    const loadSources = async () => {
      const sources = await commands.getDefaultScanPaths();
      client.setQueryData(queryKeys.defaultScanPaths, sources);
      return sources;
    };
    const refresh = async () => {
      const skills = await commands.listVaultSkills();
      void client.invalidateQueries({ queryKey: queryKeys.skillsRoot });
      const deploymentStates = await commands.listDeploymentStates();
      client.setQueryData(queryKeys.deploymentStates, deploymentStates);
      return { skills, deploymentStates };
    };
    return {
      loadScanSources: () => run(loadSources),
      refreshLibrary: () => run(refresh),
      scanDefaultSources: () =>
        run(async () => {
          const sources = await loadSources();
          const candidates = await commands.scanSkillDirs(existingPaths(sources));
          return { sources, candidates };
        }),
      scanSelectedSources: (sources: ScanSource[]) => run(() => commands.scanSkillDirs(existingPaths(sources))),
      importSkills: (plans: ImportPlan[]) =>
        run(async () => {
          const results = await commands.batchImportSkills(plans, locale);
          return { results, ...(await refresh()) };
        }),
    };
  }, [locale]);
}
