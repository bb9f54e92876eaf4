import { describe, expect, it } from "vitest";
import { isSharedAgentsPath, workspaceName } from "./targetPaths";

describe("isSharedAgentsPath", () => {
  it.each([
    ["/work/app/.agents/skills", true],
    ["C:\\work\\app\\.agents\\skills", true],
    ["/work/app/.agents", true],
    [".agents/skills", true],
    ["/work/app\\.agents/skills", true],
    ["/work/app/.agents-old/skills", false],
    ["/work/app/my.agents/skills", false],
    ["/work/app/.claude/skills", false],
  ])("%s → %s", (path, expected) => {
    expect(isSharedAgentsPath(path)).toBe(expected);
  });
});

describe("workspaceName", () => {
  it.each([
    ["/home/me/projects/site", "site"],
    ["/home/me/projects/site/", "site"],
    ["C:\\code\\api\\", "api"],
    ["/", "/"],
    ["plain", "plain"],
  ])("%s → %s", (root, expected) => {
    expect(workspaceName(root)).toBe(expected);
  });
});
