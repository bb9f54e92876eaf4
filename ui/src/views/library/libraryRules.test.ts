import { describe, expect, it } from "vitest";
import type {
  DeploymentState,
  DeploymentStateStatus,
  GeneratedLoadoutsResult,
  LoadoutDetail,
  SkillHumanSummary,
  SkillRecord,
  TargetRecord,
} from "../../api/types";
import {
  addCandidates,
  agentsWithTargets,
  badgeLook,
  cleanSlashCommands,
  deployStatus,
  deployStatusMap,
  libraryList,
  organizedLoadout,
  organizeToast,
  primaryTarget,
  projectGroups,
  splitKicker,
  statesOfTarget,
  syncBadge,
  targetStatus,
  targetStatusWord,
  workspaceTargetLabel,
} from "./libraryRules";

// One small world: Claude has a project target listed before its global one, Codex a global one, Gemini only a
// project target, and a second workspace (Windows separators, root with a trailing separator) holds the shared
// agents folder.
const target = (id: string, agent_id: string, scope: string, path: string, project_root: string | null = null, name = id) =>
  ({ id, agent_id, scope, path, project_root, name }) as TargetRecord;

const targets = [
  target("claude-site", "claude", "project", "/w/site/.claude/skills", "/w/site/", "Claude Code Project"),
  target("claude-global", "claude", "global", "/home/me/.claude/skills"),
  target("codex-global", "codex", "global", "/home/me/.codex/skills"),
  target("gemini-site", "gemini", "project", "/w/site/.gemini/skills", "/w/site/", "Gemini Project"),
  target("shared-api", "codex", "project", "C:\\w\\api\\.agents\\skills", "C:\\w\\api\\", "Agents Project"),
  target("custom-folder", "custom", "custom", "/srv/skills"),
];

const state = (
  skill_id: string,
  target_id: string,
  status: DeploymentStateStatus,
  owner_skill_ids: string[] = [skill_id],
  owner_loadout_ids: string[] = [],
) =>
  ({
    skill_id,
    target_id,
    agent_id: targets.find((entry) => entry.id === target_id)!.agent_id,
    status,
    owner_skill_ids,
    owner_loadout_ids,
  }) as DeploymentState;

const states = [
  state("alone", "claude-global", "deployed"),
  state("member", "claude-global", "deployed", [], ["daily"]),
  state("orphan", "claude-global", "deployed", [], ["deleted"]),
  state("half-orphan", "claude-global", "deployed", [], ["deleted", "daily"]),
  state("gone", "claude-global", "missing"),
  state("split", "claude-site", "deployed"),
  state("split", "claude-global", "stale"),
  state("site-only", "gemini-site", "deployed"),
  state("ranked", "claude-global", "conflict"),
  state("ranked", "claude-global", "deployed"),
  state("ranked", "claude-global", "stale"),
];

describe("primary targets and the library badges", () => {
  it("prefers the global target, else the first of any scope; agents follow the interface order", () => {
    expect(["claude", "codex", "gemini", "grok"].map((agent) => primaryTarget(targets, agent)?.id)).toEqual([
      "claude-global",
      "codex-global",
      "gemini-site",
      undefined,
    ]);
    expect(agentsWithTargets([...targets].reverse())).toEqual(["claude", "codex", "gemini"]);
  });

  const live = new Set(["daily"]);
  const map = deployStatusMap(states, targets, live);
  it.each([
    ["a skill deployed by itself", "alone", "claude", "deployed", "deployed"],
    ["a skill placed only through a loadout", "member", "claude", "not_deployed", "other"],
    ["a skill placed only by deleted loadouts counts as its own", "orphan", "claude", "deployed", "deployed"],
    ["one living owner keeps it the loadout's", "half-orphan", "claude", "not_deployed", "other"],
    ["a missing placement of its own", "gone", "claude", "missing", "other"],
    ["deployed on a project target, stale on the global one", "split", "claude", "stale", "stale"],
    ["an agent with project targets only", "site-only", "gemini", "deployed", "deployed"],
    ["the highest rank wins, equal or lower ranks never replace it", "ranked", "claude", "deployed", "deployed"],
    ["no state at all", "alone", "codex", "not_deployed", "other"],
  ])("%s", (_case, skillId, agentId, status, look) => {
    expect(deployStatus(map, skillId, agentId)).toBe(status);
    expect(badgeLook(deployStatus(map, skillId, agentId))).toBe(look);
  });

  it("counts no loadout as deleted before the list is read", () => {
    expect(deployStatus(deployStatusMap(states, targets, undefined), "orphan", "claude")).toBe("not_deployed");
  });
});

describe("target status in the skill pane", () => {
  it.each([
    ["deployed by itself", "alone", "claude-global", "deployed"],
    ["a loadout's member only", "member", "claude-global", "loadoutOnly"],
    ["placed by a deleted loadout only", "orphan", "claude-global", "deployed"],
    ["placed by a deleted and a living loadout", "half-orphan", "claude-global", "loadoutOnly"],
    ["missing but its own", "gone", "claude-global", "stale"],
    ["on the primary target only its state there counts", "split", "claude-global", "stale"],
    ["nothing on the target", "alone", "codex-global", "deploy"],
  ])("%s", (_case, skillId, targetId, word) => {
    expect(targetStatusWord(targetStatus(statesOfTarget(states, targetId), skillId, new Set(["daily"])))).toBe(word);
  });

  it("keeps a deleted loadout's placement from loadout until the loadouts are read", () => {
    expect(targetStatusWord(targetStatus(statesOfTarget(states, "claude-global"), "orphan", undefined))).toBe("loadoutOnly");
  });

  it("ignores states that are not present (conflict, not deployed)", () => {
    const list = [state("x", "codex-global", "conflict"), state("x", "codex-global", "not_deployed")];
    expect(targetStatus(list, "x", new Set())).toEqual({ deployed: false, stale: false, loadoutOnly: false });
  });
});

describe("loadout sync badge", () => {
  const skill = (id: string) => ({ id }) as SkillRecord;
  const loadout = (id: string, members: string[]) =>
    ({ loadout: { id }, skills: members.map((member) => ({ skill: skill(member), sort_order: 0 })) }) as LoadoutDetail;
  const codex = (status: DeploymentStateStatus, skillId: string, loadouts = ["daily"], skills: string[] = []) =>
    state(skillId, "codex-global", status, skills, loadouts);

  it.each([
    ["an empty loadout", loadout("daily", []), [codex("deployed", "a")], "sync"],
    ["every member deployed for it", loadout("daily", ["a", "b", "a"]), [codex("deployed", "a"), codex("deployed", "b")], "synced"],
    ["one member deployed, one stale", loadout("daily", ["a", "b"]), [codex("deployed", "a"), codex("stale", "b")], "stale"],
    ["a missing member counts as stale", loadout("daily", ["a"]), [codex("missing", "a")], "stale"],
    ["a member deployed only by itself", loadout("daily", ["a", "b"]), [codex("deployed", "a"), codex("deployed", "b", [], ["b"])], "sync"],
    ["a member placed for another loadout", loadout("daily", ["a"]), [codex("deployed", "a", ["other"])], "sync"],
    ["a former member it still holds there", loadout("daily", ["a"]), [codex("deployed", "a"), codex("deployed", "gone")], "stale"],
    ["a former member no longer present", loadout("daily", ["a"]), [codex("deployed", "a"), codex("conflict", "gone")], "synced"],
    ["a non-member placed by another loadout", loadout("daily", ["a"]), [codex("deployed", "a"), codex("deployed", "x", ["other"])], "synced"],
  ])("%s", (_case, detail, list, expected) => {
    const badge = syncBadge(detail, list);
    expect(badge.synced ? "synced" : badge.stale ? "stale" : "sync").toBe(expected);
  });
});

describe("workspaces", () => {
  it("groups project targets by root in the order of their first target and labels them", () => {
    const groups = projectGroups(targets);
    expect(groups.map((group) => [group.name, group.projectRoot, group.targets.map((entry) => entry.id)])).toEqual([
      ["site", "/w/site/", ["claude-site", "gemini-site"]],
      ["api", "C:\\w\\api\\", ["shared-api"]],
    ]);
    expect(groups.flatMap((group) => group.targets).map(workspaceTargetLabel)).toEqual([
      { shared: false, name: "Claude Code" },
      { shared: false, name: "Gemini" },
      { shared: true },
    ]);
  });

  it("leaves out project targets without a root and keeps a name that only contains Project", () => {
    expect(projectGroups([target("t", "claude", "project", "/p", "")])).toEqual([]);
    expect(workspaceTargetLabel({ name: "Project Alpha", path: "/p" })).toEqual({ shared: false, name: "Project Alpha" });
  });
});

const summary = (fields: Partial<SkillHumanSummary>) =>
  ({
    tagline: "",
    one_liner: "",
    purpose: "",
    best_for: [],
    outputs: [],
    example_requests: [],
    requirements: [],
    core_capabilities: [],
    when_to_use: [],
    how_to_use: [],
    slash_commands: [],
    keywords: [],
    warnings: [],
    ...fields,
  }) as SkillHumanSummary;

const record = (id: string, name: string, extra: Partial<SkillRecord> = {}) =>
  ({ id, name, slug: id, description: "", summary: null, ...extra }) as SkillRecord;

const library = [
  record("lint-fix", "Lint Fix", { description: "Fix warnings" }),
  record("docx", "Docs", { summary: summary({ keywords: ["pdf", "word"], one_liner: "Writes documents" }) }),
  record("release", "Release Notes", { summary: summary({ warnings: ["pdf"] }) }),
];

describe("library list", () => {
  it.each([
    ["no filter, no search", null, "", ["lint-fix", "docx", "release"]],
    ["a filter's members in library order", new Set(["release", "lint-fix"]), "", ["lint-fix", "release"]],
    ["a search is lower-cased", null, "LINT", ["lint-fix"]],
    ["a search is not trimmed", null, " fix", ["lint-fix"]],
    ["summary keywords are searched, warnings are not", null, "PDF", ["docx"]],
    ["the description is searched", null, "warn", ["lint-fix"]],
    ["the slug is searched", null, "docx", ["docx"]],
    ["a filter and a search together", new Set(["docx"]), "lint", []],
  ])("%s", (_case, members, search, expected) => {
    expect(libraryList(library, members, search).map((skill) => skill.id)).toEqual(expected);
  });
});

describe("add candidates", () => {
  const detail = { loadout: { id: "daily" }, skills: [{ skill: library[0]!, sort_order: 0 }] } as LoadoutDetail;
  it.each([
    ["nothing before the detail arrives", undefined, library, "", []],
    ["nothing before the library arrives", detail, undefined, "", []],
    ["non-members in library order", detail, library, "", ["docx", "release"]],
    ["the blurb is searched, lower-cased", detail, library, "WRITES", ["docx"]],
    ["the text is not trimmed", detail, library, "notes ", []],
  ])("%s", (_case, loadoutDetail, skills, text, expected) => {
    expect(addCandidates(loadoutDetail, skills, text).map((skill) => skill.id)).toEqual(expected);
  });

  it("offers at most 20", () => {
    const many = Array.from({ length: 25 }, (_, index) => record(`s${index}`, `Skill ${index}`));
    expect(addCandidates(detail, many, "")).toHaveLength(20);
  });
});

describe("skill pane texts", () => {
  it("cleans slash commands: trimmed, no empties, first occurrence kept", () => {
    const commands = [" /fix ", "/fix", "", "/plan", "/ship", "/test"];
    expect(cleanSlashCommands(summary({ slash_commands: commands }))).toEqual(["/fix", "/plan", "/ship", "/test"]);
    expect(cleanSlashCommands(null)).toEqual([]);
  });

  it.each([
    ["Input: a CSV file", { kicker: "Input", rest: "a CSV file" }],
    ["12345678: eight characters", { kicker: "12345678", rest: "eight characters" }],
    ["123456789: nine characters", null],
    ["输入：一个文件", { kicker: "输入", rest: "一个文件" }],
    ["Note:\n  on the next line", { kicker: "Note", rest: "on the next line" }],
    ["Note: two\nlines", null],
    ["Note:", null],
    ["Note:   ", null],
    [": no label", null],
    ["plain entry", null],
  ])("kicker of %j", (entry, expected) => {
    expect(splitKicker(entry)).toEqual(expected);
  });
});

describe("AI organise results", () => {
  const detail = (id: string) => ({ loadout: { id }, skills: [] }) as unknown as LoadoutDetail;
  const result = (reason: string, created: string[] = [], updated: string[] = []) =>
    ({ reason, created: created.map(detail), updated: updated.map(detail), changed_skill_count: 4, focus_skill_count: 2 }) as GeneratedLoadoutsResult;

  it.each([
    [result("reconciled_changed", ["a"], ["b", "c"]), "main.reorganizedLoadouts", { created: 1, updated: 2 }, "a"],
    [result("incremental_changed", [], ["b"]), "main.organizedLoadouts", { created: 0, updated: 1 }, "b"],
    [result("reconciled_no_suggestion"), "main.noReconcileSuggestion", { count: 2 }, undefined],
    [result("no_incremental_suggestion"), "main.noIncrementalSuggestion", { count: 4 }, undefined],
    [result("loadout_changes_acknowledged"), "main.loadoutChangesAcknowledged", {}, undefined],
    [result("nothing_changed"), "main.loadoutsAlreadyOrganized", {}, undefined],
    [result("something new"), "main.loadoutsAlreadyOrganized", {}, undefined],
  ])("%o", (input, key, values, selected) => {
    expect(organizeToast(input)).toEqual({ key, values });
    expect(organizedLoadout(input)?.id).toBe(selected);
  });
});
