// The rules behind the Skill Library view and its panes: which target an agent's button acts on, what each badge
// and button reads, how workspaces group, which skills are listed, and the small text rules of the skill pane.
import type {
  DeploymentState,
  DeploymentStateStatus,
  GeneratedLoadoutsResult,
  LoadoutDetail,
  LoadoutRecord,
  SkillHumanSummary,
  SkillRecord,
  TargetRecord,
} from "../../api/types";
import { type AgentBadgeLook, agentOrder, type ListedAgentId } from "../../components/agents";
import { skillBlurb } from "../../components/skillBlurb";
import { isSharedAgentsPath, workspaceName } from "../../components/targetPaths";

// The target an agent's button acts on: its first global target, else its first target of any scope.
export function primaryTarget(targets: readonly TargetRecord[], agentId: string): TargetRecord | undefined {
  return (
    targets.find((target) => target.agent_id === agentId && target.scope === "global") ??
    targets.find((target) => target.agent_id === agentId)
  );
}

// The listed agents that have at least one target, in the interface's agent order.
export function agentsWithTargets(targets: readonly TargetRecord[]): ListedAgentId[] {
  const present = new Set<string>(targets.map((target) => target.agent_id));
  return agentOrder.filter((agentId) => present.has(agentId));
}

const STATUS_RANK: Partial<Record<DeploymentStateStatus, number>> = { deployed: 5, stale: 4, missing: 3, conflict: 2 };
const rank = (status: DeploymentStateStatus) => STATUS_RANK[status] ?? 1;

export type DeployStatusMap = ReadonlyMap<string, DeploymentStateStatus>;
const statusKey = (skillId: string, agentId: string) => `${skillId}:${agentId}`;

// The ids of the loadouts that exist; unknown while the list is read.
export type LiveLoadouts = ReadonlySet<string> | undefined;

// Placed by the skill itself, or by loadouts that were all deleted since: nothing else would ever take it back.
function placedBySkill(state: DeploymentState, live: LiveLoadouts): boolean {
  if (state.owner_skill_ids.includes(state.skill_id)) return true;
  return live !== undefined && state.owner_loadout_ids.length > 0 && !state.owner_loadout_ids.some((id) => live.has(id));
}

// The library badges: per skill and agent, the best status the skill has by itself on the agent's primary target.
// Placements that only a living loadout made do not count.
export function deployStatusMap(
  states: readonly DeploymentState[],
  targets: readonly TargetRecord[],
  live: LiveLoadouts,
): DeployStatusMap {
  const primaryIds = new Map<string, string>();
  for (const agentId of agentOrder) {
    const target = primaryTarget(targets, agentId);
    if (target) primaryIds.set(agentId, target.id);
  }
  const map = new Map<string, DeploymentStateStatus>();
  for (const state of states) {
    if (primaryIds.get(state.agent_id) !== state.target_id) continue;
    if (!placedBySkill(state, live)) continue;
    const key = statusKey(state.skill_id, state.agent_id);
    const current = map.get(key);
    if (current === undefined || rank(state.status) > rank(current)) map.set(key, state.status);
  }
  return map;
}

export function deployStatus(map: DeployStatusMap, skillId: string, agentId: string): DeploymentStateStatus {
  return map.get(statusKey(skillId, agentId)) ?? "not_deployed";
}

// Only deployed and stale look different and make a click undeploy.
export function badgeLook(status: DeploymentStateStatus): AgentBadgeLook {
  return status === "deployed" || status === "stale" ? status : "other";
}

const isPresent = (state: DeploymentState) =>
  state.status === "deployed" || state.status === "stale" || state.status === "missing";

export type TargetStatus = { deployed: boolean; stale: boolean; loadoutOnly: boolean };
export type TargetStatusWord = "deployed" | "stale" | "loadoutOnly" | "deploy";

// A skill on one target, judged by the first present state of that skill among the given states.
export function targetStatus(states: readonly DeploymentState[], skillId: string, live: LiveLoadouts): TargetStatus {
  const state = states.find((entry) => entry.skill_id === skillId && isPresent(entry));
  if (!state) return { deployed: false, stale: false, loadoutOnly: false };
  const direct = placedBySkill(state, live);
  return {
    deployed: direct && state.status === "deployed",
    stale: direct && state.status !== "deployed",
    loadoutOnly: !direct && state.owner_loadout_ids.length > 0,
  };
}

export function targetStatusWord(status: TargetStatus): TargetStatusWord {
  if (status.deployed) return "deployed";
  if (status.stale) return "stale";
  if (status.loadoutOnly) return "loadoutOnly";
  return "deploy";
}

export type SyncBadge = { synced: boolean; stale: boolean };

// A loadout over the given states (one target's): synced when every member is placed there for this loadout and
// all are current, stale when every member is placed but one is not current, or when a skill the loadout placed
// there is no longer a member (a sync releases it).
export function syncBadge(detail: LoadoutDetail, states: readonly DeploymentState[]): SyncBadge {
  const members = new Set(detail.skills.map((entry) => entry.skill.id));
  if (members.size === 0) return { synced: false, stale: false };
  // The first present state per skill that this loadout placed.
  const placed = new Map<string, DeploymentState>();
  for (const state of states) {
    if (isPresent(state) && state.owner_loadout_ids.includes(detail.loadout.id) && !placed.has(state.skill_id)) {
      placed.set(state.skill_id, state);
    }
  }
  let degraded = false;
  for (const skillId of members) {
    const state = placed.get(skillId);
    if (!state) return { synced: false, stale: false };
    if (state.status !== "deployed") degraded = true;
  }
  if (placed.size > members.size) degraded = true;
  return { synced: !degraded, stale: degraded };
}

export function syncBadgeWord(badge: SyncBadge): "synced" | "stale" | "sync" {
  if (badge.synced) return "synced";
  return badge.stale ? "stale" : "sync";
}

// The list holds a state per skill and target, thousands of them, and the panes look up each target on every render:
// each list read is grouped once, and its groups are shared.
const groupedByTarget = new WeakMap<readonly DeploymentState[], ReadonlyMap<string, readonly DeploymentState[]>>();
const NO_STATES: readonly DeploymentState[] = [];

export function statesOfTarget(states: readonly DeploymentState[], targetId: string | undefined): readonly DeploymentState[] {
  if (targetId === undefined) return NO_STATES;
  let groups = groupedByTarget.get(states);
  if (!groups) {
    const built = new Map<string, DeploymentState[]>();
    for (const state of states) {
      const group = built.get(state.target_id);
      if (group) group.push(state);
      else built.set(state.target_id, [state]);
    }
    groupedByTarget.set(states, built);
    groups = built;
  }
  return groups.get(targetId) ?? NO_STATES;
}

export type ProjectGroup = { projectRoot: string; name: string; targets: TargetRecord[] };

// Project targets grouped by their root, groups in the order of their first target.
export function projectGroups(targets: readonly TargetRecord[]): ProjectGroup[] {
  const groups = new Map<string, ProjectGroup>();
  for (const target of targets) {
    const root = target.project_root;
    if (target.scope !== "project" || !root) continue;
    let group = groups.get(root);
    if (!group) {
      group = { projectRoot: root, name: workspaceName(root), targets: [] };
      groups.set(root, group);
    }
    group.targets.push(target);
  }
  return [...groups.values()];
}

// A workspace button's label: the shared agents folder, or the target's name without one trailing " Project".
export function workspaceTargetLabel(target: Pick<TargetRecord, "name" | "path">): { shared: true } | { shared: false; name: string } {
  if (isSharedAgentsPath(target.path)) return { shared: true };
  return { shared: false, name: target.name.endsWith(" Project") ? target.name.slice(0, -" Project".length) : target.name };
}

const SUMMARY_LISTS = [
  "best_for",
  "outputs",
  "example_requests",
  "requirements",
  "core_capabilities",
  "when_to_use",
  "how_to_use",
  "slash_commands",
  "keywords",
] as const satisfies readonly (keyof SkillHumanSummary)[];

// Each record's lower-cased search text, built once per record: typing a letter then costs one scan of the texts.
const searchTexts = new WeakMap<SkillRecord, { own: string[]; summary: string }>();

function searchTextOf(skill: SkillRecord) {
  let text = searchTexts.get(skill);
  if (!text) {
    const summary = skill.summary;
    text = {
      own: [skill.name, skill.description, skill.slug].map((part) => part.toLowerCase()),
      summary:
        summary === null
          ? ""
          : [summary.tagline, summary.one_liner, summary.purpose, ...SUMMARY_LISTS.flatMap((list) => summary[list])]
              .join(" ")
              .toLowerCase(),
    };
    searchTexts.set(skill, text);
  }
  return text;
}

function matchesSearch(skill: SkillRecord, query: string): boolean {
  const text = searchTextOf(skill);
  return text.own.some((part) => part.includes(query)) || (skill.summary !== null && text.summary.includes(query));
}

// The listed skills in library order: the filter's members once its detail is known (memberIds null until then,
// and with no filter), then those matching the search as typed, lower-cased.
export function libraryList(
  skills: readonly SkillRecord[],
  memberIds: ReadonlySet<string> | null,
  search: string,
): SkillRecord[] {
  const query = search.toLowerCase();
  return skills.filter(
    (skill) => (memberIds === null || memberIds.has(skill.id)) && (query === "" || matchesSearch(skill, query)),
  );
}

export const ADD_CANDIDATE_LIMIT = 20;

// Library skills a loadout can take, filtered by the add field; nothing until both lists are known.
export function addCandidates(
  detail: LoadoutDetail | undefined,
  skills: readonly SkillRecord[] | undefined,
  text: string,
): SkillRecord[] {
  if (!detail || !skills) return [];
  const members = new Set(detail.skills.map((entry) => entry.skill.id));
  const query = text.toLowerCase();
  return skills
    .filter((skill) => !members.has(skill.id))
    .filter(
      (skill) =>
        query === "" || skill.name.toLowerCase().includes(query) || skillBlurb(skill).toLowerCase().includes(query),
    )
    .slice(0, ADD_CANDIDATE_LIMIT);
}

export const COLLAPSED_COMMANDS = 3;

// The summary's slash commands, trimmed, without empty entries and later repeats.
export function cleanSlashCommands(summary: SkillHumanSummary | null | undefined): string[] {
  const commands = (summary?.slash_commands ?? []).map((command) => command.trim()).filter((command) => command !== "");
  return [...new Set(commands)];
}

// "Label: rest" with a label of 1 to 8 characters and a one-line rest shows the label as a kicker.
const KICKER = /^([^:：]{1,8})[:：]\s*(\S[^\r\n]*)$/u;

export function splitKicker(entry: string): { kicker: string; rest: string } | null {
  const match = KICKER.exec(entry);
  return match ? { kicker: match[1]!, rest: match[2]! } : null;
}

export type OrganizeLook = {
  text: "main.reorganizingLoadouts" | "main.organizingLoadouts" | "main.reorganizeLoadouts" | "main.generateLoadouts";
  hint: "main.reorganizeLoadoutsHint" | "main.organizeLoadoutsHint";
};

export function organizeLook(organizing: boolean, reconcile: boolean): OrganizeLook {
  const hint = reconcile ? "main.reorganizeLoadoutsHint" : "main.organizeLoadoutsHint";
  if (organizing) return { text: reconcile ? "main.reorganizingLoadouts" : "main.organizingLoadouts", hint };
  return { text: reconcile ? "main.reorganizeLoadouts" : "main.generateLoadouts", hint };
}

export type OrganizeToast =
  | { key: "main.reorganizedLoadouts" | "main.organizedLoadouts"; values: { created: number; updated: number } }
  | { key: "main.noReconcileSuggestion" | "main.noIncrementalSuggestion"; values: { count: number } }
  | { key: "main.loadoutChangesAcknowledged" | "main.loadoutsAlreadyOrganized"; values: Record<string, never> };

// The status line after an organisation run, chosen by its reason; the result's own message is not shown.
export function organizeToast(result: GeneratedLoadoutsResult): OrganizeToast {
  const changed = { created: result.created.length, updated: result.updated.length };
  switch (result.reason) {
    case "reconciled_changed":
      return { key: "main.reorganizedLoadouts", values: changed };
    case "incremental_changed":
      return { key: "main.organizedLoadouts", values: changed };
    case "reconciled_no_suggestion":
      return { key: "main.noReconcileSuggestion", values: { count: result.focus_skill_count } };
    case "no_incremental_suggestion":
      return { key: "main.noIncrementalSuggestion", values: { count: result.changed_skill_count } };
    case "loadout_changes_acknowledged":
      return { key: "main.loadoutChangesAcknowledged", values: {} };
    default:
      return { key: "main.loadoutsAlreadyOrganized", values: {} };
  }
}

// The loadout an organisation run leads to: the first created, else the first improved.
export function organizedLoadout(result: GeneratedLoadoutsResult): LoadoutRecord | undefined {
  return (result.created[0] ?? result.updated[0])?.loadout;
}
