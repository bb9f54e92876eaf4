import { queryOptions, useQuery } from "@tanstack/react-query";
import { useLocale } from "../i18n/useLocale";
import * as commands from "./commands";
import { queryKeys } from "./queryKeys";
import type { Locale } from "./types";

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

// The two lists that grow with the library (megabytes at thousands of skills) are read when the first view that shows
// them appears and kept current by the invalidations and writes that follow every change; a pane that joins a view
// already showing them does not read them again. The shell shows the library from its start on, so whatever shows
// the skills later joins it.
export const vaultSkillsQuery = (locale: Locale) =>
  queryOptions({
    queryKey: queryKeys.skills(locale),
    queryFn: () => commands.listVaultSkills(locale),
    refetchOnMount: false,
  });

export function useVaultSkills() {
  return useQuery(vaultSkillsQuery(useLocale()));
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

// The library view shows the states: a pane beside it joins it, a pane beside another view reads them itself.
export function useDeploymentStates({ joinsView = false }: { joinsView?: boolean } = {}) {
  return useQuery({
    queryKey: queryKeys.deploymentStates,
    queryFn: commands.listDeploymentStates,
    refetchOnMount: !joinsView,
  });
}
