import { type Query, useQuery } from "@tanstack/react-query";
import { useLocale } from "../i18n/useLocale";
import * as commands from "./commands";
import { queryKeys } from "./queryKeys";

// One hook per cached read. Options not given here are the query library's defaults.

export function useAppPaths() {
  return useQuery({ queryKey: queryKeys.appPaths, queryFn: commands.getAppPaths, staleTime: 30_000 });
}

export function useDefaultScanSources() {
  return useQuery({
    queryKey: queryKeys.defaultScanPaths,
    queryFn: commands.getDefaultScanPaths,
    staleTime: 30_000,
  });
}

// The two lists that grow with the library (megabytes at thousands of skills) are read again when a view that shows
// them appears, as every query is, but not when a pane joins a view that already shows them: that data is kept
// current by the invalidations and writes that follow every change.
const readByFirstView = <T>(query: Query<T>) => query.getObserversCount() <= 1;

export function useVaultSkills() {
  const locale = useLocale();
  return useQuery({
    queryKey: queryKeys.skills(locale),
    queryFn: () => commands.listVaultSkills(locale),
    refetchOnMount: readByFirstView,
  });
}

export function useSkillDetail(skillId: string | null | undefined) {
  const locale = useLocale();
  const id = skillId ?? "";
  return useQuery({
    queryKey: queryKeys.skillDetail(id, locale),
    queryFn: () => commands.getSkillDetail(id, locale),
    enabled: id !== "",
  });
}

export function useSkillMap() {
  const locale = useLocale();
  return useQuery({ queryKey: queryKeys.skillMap(locale), queryFn: () => commands.getSkillAnalysis(locale) });
}

export function useLoadouts() {
  return useQuery({ queryKey: queryKeys.loadouts, queryFn: commands.listLoadouts });
}

export function useLoadoutDetail(loadoutId: string | null | undefined) {
  const id = loadoutId ?? "";
  return useQuery({
    queryKey: queryKeys.loadoutDetail(id),
    queryFn: () => commands.getLoadoutDetail(id),
    enabled: id !== "",
  });
}

export function useLoadoutOrganizationStatus() {
  const locale = useLocale();
  return useQuery({
    queryKey: queryKeys.loadoutOrganizationStatus(locale),
    queryFn: () => commands.getLoadoutOrganizationStatus(locale),
  });
}

export function useTargets() {
  return useQuery({ queryKey: queryKeys.targets, queryFn: commands.listTargets });
}

export function useGlobalTargetSuggestions() {
  return useQuery({ queryKey: queryKeys.globalTargetSuggestions, queryFn: commands.suggestGlobalTargets });
}

export function useDeploymentStates() {
  return useQuery({
    queryKey: queryKeys.deploymentStates,
    queryFn: commands.listDeploymentStates,
    refetchOnMount: readByFirstView,
  });
}
