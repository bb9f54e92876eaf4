// Every cached command result lives under one of these keys. Invalidating a key also hits every longer key that
// begins with it: `skillsRoot` covers each skills list and skill detail. The last two key mutations, not results.
export const queryKeys = {
  appPaths: ["appPaths"] as const,
  defaultScanPaths: ["scanSources", "default"] as const,
  skillsRoot: ["skills"] as const,
  skills: (locale?: string) => ["skills", locale ?? ""] as const,
  skillDetail: (skillId: string, locale?: string) => ["skills", "detail", skillId, locale ?? ""] as const,
  skillMap: (locale?: string) => ["skillMap", locale ?? ""] as const,
  marketSearch: (query: string) => ["market", "search", query] as const,
  marketDetailRoot: ["market", "detail"] as const,
  marketDetail: (source?: string, remoteId?: string) =>
    source === undefined || remoteId === undefined
      ? (["market", "detail", "none"] as const)
      : (["market", "detail", source, remoteId] as const),
  loadouts: ["loadouts"] as const,
  loadoutDetail: (loadoutId: string) => ["loadouts", "detail", loadoutId] as const,
  loadoutOrganizationStatusRoot: ["loadoutOrganizationStatus"] as const,
  loadoutOrganizationStatus: (locale?: string) => ["loadoutOrganizationStatus", locale ?? ""] as const,
  agentAdapters: ["agentAdapters"] as const,
  targets: ["targets"] as const,
  globalTargetSuggestions: ["targetSuggestions", "global"] as const,
  projectTargetSuggestions: (projectRoot: string) => ["targetSuggestions", "project", projectRoot] as const,
  deploymentStates: ["deployments", "states"] as const,
  deploymentHistory: (limit = 20) => ["deployments", "history", limit] as const,
  // The page's one Skill Map analysis: a pane opened while it runs sees it running and starts no second one.
  skillMapAnalysis: ["skillMap", "analyze"] as const,
  // The actions of one instance of an action hook.
  actions: (hook: string, instance: string) => ["actions", hook, instance] as const,
};
