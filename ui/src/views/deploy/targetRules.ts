// How the Deploy view groups, names and ticks deployment locations.
import type { AgentId, TargetRecord, TargetSuggestion } from "../../api/types";
import { isSharedAgentsPath, workspaceName } from "../../components/targetPaths";
import { type ProjectGroup, projectGroups } from "../library/libraryRules";

export { isSharedAgentsPath, workspaceName };

// The agents that read a shared .agents folder, in the order their glyphs show.
export const sharedFolderAgents = ["claude", "codex", "gemini", "openclaw", "pi_agent", "antigravity"] as const satisfies readonly AgentId[];

export type WorkspaceGroup = ProjectGroup;

// Project targets with a root, one group per root, groups sorted by name.
export function groupWorkspaces(targets: readonly TargetRecord[]): WorkspaceGroup[] {
  return projectGroups(targets).sort((a, b) => a.name.localeCompare(b.name));
}

export const globalTargets = (targets: readonly TargetRecord[]) => targets.filter((target) => target.scope === "global");

export const otherTargets = (targets: readonly TargetRecord[]) =>
  targets.filter((target) => target.scope !== "global" && !target.project_root);

const withoutSuffix = (name: string, suffix: string) => (name.endsWith(suffix) ? name.slice(0, -suffix.length) : name);

// "Agents" for a shared folder (the caller's text), else the name without a trailing " Global" or " Project".
export function targetDisplayName(target: Pick<TargetRecord, "name" | "path">, sharedName: string): string {
  if (isSharedAgentsPath(target.path)) return sharedName;
  return withoutSuffix(withoutSuffix(target.name, " Global"), " Project");
}

export const suggestionName = (suggestion: Pick<TargetSuggestion, "name">) => withoutSuffix(suggestion.name, " Global");

// The path below the root, cut only at a separator: "/a/app" is no prefix of "/a/app2/x".
export function relativeToRoot(path: string, root: string | null | undefined): string {
  if (!root || !path.startsWith(root)) return path;
  const rest = path.slice(root.length);
  if (rest === "") return rest;
  if (rest[0] === "/" || rest[0] === "\\") return rest.slice(1);
  return /[/\\]$/.test(root) ? rest : path;
}

const configuredPaths = (targets: readonly TargetRecord[]) => new Set(targets.map((target) => target.path));

export const openSuggestions = (suggestions: readonly TargetSuggestion[], targets: readonly TargetRecord[]) => {
  const configured = configuredPaths(targets);
  return suggestions.filter((suggestion) => !configured.has(suggestion.path));
};

// After a detection: every new location whose folder exists, and the first new shared folder even before it exists.
export function initialTicks(suggestions: readonly TargetSuggestion[], targets: readonly TargetRecord[]): Set<string> {
  const fresh = openSuggestions(suggestions, targets);
  const ticked = new Set(fresh.filter((suggestion) => suggestion.exists).map((suggestion) => suggestion.path));
  const shared = fresh.find((suggestion) => isSharedAgentsPath(suggestion.path));
  if (shared) ticked.add(shared.path);
  return ticked;
}

// The ticked locations that are not configured yet, in the order of the detection.
export const locationsToAdd = (
  suggestions: readonly TargetSuggestion[],
  targets: readonly TargetRecord[],
  ticked: ReadonlySet<string>,
) => openSuggestions(suggestions, targets).filter((suggestion) => ticked.has(suggestion.path));
