import { describe, expect, it } from "vitest";
import type { TargetRecord, TargetSuggestion } from "../../api/types";
import { groupWorkspaces, initialTicks, locationsToAdd, otherTargets, relativeToRoot, targetDisplayName } from "./targetRules";

const target = (id: string, fields: Partial<TargetRecord>): TargetRecord => ({
  id,
  agent_id: "claude",
  name: id,
  scope: "project",
  path: `/p/${id}`,
  project_root: null,
  deploy_strategy: "symlink",
  exists: true,
  is_dir: true,
  created_at: "",
  updated_at: "",
  ...fields,
});

describe("groupWorkspaces", () => {
  const targets = [
    target("zeta-claude", { project_root: "/work/zeta", path: "/work/zeta/.claude/skills" }),
    target("client-app", { project_root: "/client/app", path: "/client/app/.claude/skills" }),
    target("loose", { project_root: null }),
    target("global", { scope: "global", project_root: "/work/zeta", path: "/home/me/.claude/skills" }),
    target("mine-app", { project_root: "/mine/app", path: "/mine/app/.codex/skills" }),
    target("zeta-codex", { project_root: "/work/zeta", path: "/work/zeta/.codex/skills" }),
  ];

  it("groups project targets by root, sorts by name, and leaves rootless and global targets out", () => {
    const groups = groupWorkspaces(targets).map((group) => [group.name, group.projectRoot, group.targets.map((t) => t.id)]);
    expect(groups).toEqual([
      ["app", "/client/app", ["client-app"]],
      ["app", "/mine/app", ["mine-app"]],
      ["zeta", "/work/zeta", ["zeta-claude", "zeta-codex"]],
    ]);
    expect(otherTargets(targets).map((t) => t.id)).toEqual(["loose"]);
  });
});

describe("targetDisplayName", () => {
  it.each([
    ["Claude Code", "/home/me/.claude/skills", "Claude Code"],
    ["Codex Global", "/home/me/.codex/skills", "Codex"],
    ["Claude Project", "/w/app/.claude/skills", "Claude"],
    ["Shared Agents Project", "/w/app/.agents/skills", "Agents"],
    ["Project Global Project", "/w/x", "Project Global"],
    ["My Project Notes", "/w/notes", "My Project Notes"],
  ])("%s at %s → %s", (name, path, expected) => {
    expect(targetDisplayName({ name, path }, "Agents")).toBe(expected);
  });
});

describe("relativeToRoot", () => {
  it.each([
    ["/a/app/.claude/skills", "/a/app", ".claude/skills"],
    ["/a/app2/x", "/a/app", "/a/app2/x"],
    ["/a/app/x", "/a/app/", "x"],
    ["C:\\a\\app\\.codex\\skills", "C:\\a\\app", ".codex\\skills"],
    ["/b/app/x", "/a/app", "/b/app/x"],
    ["/a/app/x", null, "/a/app/x"],
  ])("%s under %s → %s", (path, root, expected) => {
    expect(relativeToRoot(path, root)).toBe(expected);
  });
});

describe("the ticks of a detection", () => {
  const suggestion = (path: string, exists: boolean): TargetSuggestion => ({
    agent_id: "custom",
    name: "x",
    scope: "project",
    path,
    project_root: "/w",
    deploy_strategy: "symlink",
    exists,
    is_dir: exists,
  });
  const detection = [
    suggestion("/w/.claude/skills", true),
    suggestion("/w/.codex/skills", false),
    suggestion("/w/.agents/skills", false),
    suggestion("/w/.gemini/skills", true),
    suggestion("/w/nested/.agents/skills", false),
  ];

  it.each([
    ["nothing configured", [], ["/w/.claude/skills", "/w/.gemini/skills", "/w/.agents/skills"]],
    ["the shared folder configured", ["/w/.agents/skills"], ["/w/.claude/skills", "/w/.gemini/skills", "/w/nested/.agents/skills"]],
    ["everything found configured", ["/w/.claude/skills", "/w/.gemini/skills", "/w/.agents/skills"], ["/w/nested/.agents/skills"]],
  ])("%s", (_case, configured, expected) => {
    const targets = configured.map((path, index) => target(`t${index}`, { path }));
    const ticked = initialTicks(detection, targets);
    expect([...ticked]).toEqual(expected);
    // Configured locations are never added again, and the additions keep the detection's order.
    expect(locationsToAdd(detection, targets, new Set([...ticked, ...configured])).map((s) => s.path)).toEqual(
      detection.map((s) => s.path).filter((path) => expected.includes(path)),
    );
  });
});
