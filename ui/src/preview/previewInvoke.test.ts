import { describe, expect, it } from "vitest";
import type {
  GeneratedLoadoutsResult,
  LoadoutDetail,
  LoadoutOrganizationStatus,
  LoadoutRecord,
  MarketInstallResult,
  MarketSearchResponse,
  MarketSkillDetail,
  SkillAnalysis,
  SkillRecord,
} from "../api/types";
import { createPreviewResponder } from "./previewInvoke";

async function call<T>(invoke: ReturnType<typeof createPreviewResponder>, command: string, args?: Record<string, unknown>) {
  return (await invoke(command, args)) as T;
}

describe("previewInvoke", () => {
  it("holds six skills of the pinned categories and two manual loadouts over them", async () => {
    const invoke = createPreviewResponder();
    const skills = await call<SkillRecord[]>(invoke, "list_vault_skills", { locale: "en" });
    expect(skills.map((skill) => skill.summary?.category).sort()).toEqual(
      ["Creative", "Design", "Design", "Development", "Documents", "Utilities"],
    );
    expect(skills.every((skill) => skill.id.startsWith("preview-"))).toBe(true);

    const loadouts = await call<LoadoutRecord[]>(invoke, "list_loadouts");
    expect(loadouts.map((loadout) => [loadout.name, loadout.source, loadout.sort_order])).toEqual([
      ["Design", "manual", 0],
      ["Content", "manual", 1],
    ]);
    const categoriesOf = async (id: string) => {
      const detail = await call<LoadoutDetail>(invoke, "get_loadout_detail", { loadoutId: id });
      return detail.skills.map((member) => [member.sort_order, member.skill.summary?.category]);
    };
    expect(await categoriesOf(loadouts[0]!.id)).toEqual([[0, "Design"], [1, "Design"]]);
    expect(await categoriesOf(loadouts[1]!.id)).toEqual([[0, "Documents"], [1, "Creative"]]);
  });

  it("answers paths, targets and adapters in the core's form", async () => {
    const invoke = createPreviewResponder();
    expect(await invoke("get_app_paths")).toEqual({
      vault_path: "/web-preview/vault",
      db_path: "/web-preview/dornavelt.db",
      backups_path: "/web-preview/backups",
    });
    const targets = await call<{ agent_id: string; path: string; scope: string; deploy_strategy: string }[]>(invoke, "list_targets");
    expect(targets.map((target) => [target.agent_id, target.path, target.scope, target.deploy_strategy])).toEqual([
      ["claude", "/web-preview/claude/skills", "global", "symlink"],
      ["codex", "/web-preview/codex/skills", "global", "symlink"],
      ["gemini", "/web-preview/gemini/skills", "global", "symlink"],
    ]);
    const adapters = await call<{ id: string; name: string; global_path: string }[]>(invoke, "list_agent_adapters");
    expect(adapters.map((adapter) => [adapter.id, adapter.name, adapter.global_path])).toEqual([
      ["claude", "Claude Code", "/web-preview/claude/skills"],
      ["codex", "Codex", "/web-preview/codex/skills"],
      ["gemini", "Gemini", "/web-preview/gemini/skills"],
    ]);
  });

  it("creates two loadouts on the first generation and nothing after it", async () => {
    const invoke = createPreviewResponder();
    const before = await call<LoadoutOrganizationStatus>(invoke, "get_loadout_organization_status", { locale: "en" });
    expect(before).toEqual({ mode: "incremental", pending_skill_count: 6, focus_skill_count: 6, loadouts_changed: false });

    const first = await call<GeneratedLoadoutsResult>(invoke, "generate_loadouts", { locale: "en" });
    expect([first.status, first.organization_mode, first.reason, first.message]).toEqual([
      "changed", "incremental", "incremental_changed", "Created two useful work scenarios",
    ]);
    expect(first.created.map((detail) => [detail.loadout.id, detail.loadout.source, detail.loadout.icon, detail.loadout.sort_order])).toEqual([
      ["preview-generated-2-release-prep", "ai_generated", "🎯", 2],
      ["preview-generated-2-visual-story", "ai_generated", "🎯", 3],
    ]);
    expect(first.updated).toEqual([]);
    expect(await call<LoadoutRecord[]>(invoke, "list_loadouts")).toHaveLength(4);

    const second = await call<GeneratedLoadoutsResult>(invoke, "generate_loadouts", { locale: "en" });
    expect([second.status, second.organization_mode, second.reason, second.created]).toEqual([
      "no_changes", "unchanged", "nothing_changed", [],
    ]);
    expect(await call<LoadoutRecord[]>(invoke, "list_loadouts")).toHaveLength(4);
    const after = await call<LoadoutOrganizationStatus>(invoke, "get_loadout_organization_status", { locale: "en" });
    expect(after).toEqual({ mode: "unchanged", pending_skill_count: 0, focus_skill_count: 0, loadouts_changed: false });
  });

  it("installs a listing as a Marketplace skill and marks it installed", async () => {
    const invoke = createPreviewResponder();
    const { items } = await call<MarketSearchResponse>(invoke, "search_market_skills", { query: "meeting", limit: 30 });
    expect(items.map((item) => [item.slug, item.local_status])).toEqual([["meeting-notes", "available"]]);

    const result = await call<MarketInstallResult>(invoke, "install_market_skill", { request: { skill: items[0], locale: "en" } });
    expect(result.already_installed).toBe(false);
    expect([result.skill.id, result.skill.summary?.category]).toEqual(["preview-market-meeting-notes", "Marketplace"]);
    expect([result.origin.skill_id, result.origin.remote_id, result.origin.signature_status]).toEqual([
      result.skill.id, items[0]!.remote_id, "unavailable",
    ]);

    const skills = await call<SkillRecord[]>(invoke, "list_vault_skills", { locale: "en" });
    expect(skills.map((skill) => skill.slug)).toContain("meeting-notes");
    const again = await call<MarketSearchResponse>(invoke, "search_market_skills", { query: "meeting", limit: 30 });
    expect(again.items[0]?.local_status).toBe("installed");
    const repeat = await call<MarketInstallResult>(invoke, "install_market_skill", { request: { skill: items[0] } });
    expect(repeat.already_installed).toBe(true);

    const map = await call<SkillAnalysis>(invoke, "analyze_skill_map", { locale: "en" });
    expect(map.categories.map((category) => [category.id, category.label])).toContainEqual(["preview-category-5", "Marketplace"]);
  });

  it("answers every listing when a search matches none, one of them installed, one official, one needing a key", async () => {
    const invoke = createPreviewResponder();
    const response = await call<MarketSearchResponse>(invoke, "search_market_skills", { query: "zzz-no-such-skill", limit: 30 });
    expect(response.source_errors).toEqual([]);
    expect(response.items).toHaveLength(3);
    const skills = await call<SkillRecord[]>(invoke, "list_vault_skills", { locale: "en" });
    const slugs = new Set(skills.map((skill) => skill.slug));
    const installed = response.items.filter((item) => item.local_status === "installed");
    expect(installed.map((item) => slugs.has(item.slug))).toEqual([true]);
    const others = response.items.filter((item) => item.local_status !== "installed");
    expect(others.map((item) => slugs.has(item.slug))).toEqual([false, false]);
    expect(others.filter((item) => item.official)).toHaveLength(1);
    expect(others.filter((item) => item.requires_api_key)).toHaveLength(1);
    expect(response.items.every((item) => item.source === "clawhub")).toBe(true);
  });

  it("describes a listing with front matter and its requirements", async () => {
    const invoke = createPreviewResponder();
    const { items } = await call<MarketSearchResponse>(invoke, "search_market_skills", { query: "", limit: 30 });
    const keyed = items.find((item) => item.requires_api_key)!;
    const detail = await call<MarketSkillDetail>(invoke, "get_market_skill_detail", { skill: keyed });
    expect(detail.skill_md.startsWith(`---\nname: ${keyed.slug}\ndescription: ${keyed.summary}\n---\n`)).toBe(true);
    expect(detail.skill_md).toContain("## When to use");
    expect(detail.skill_md).toContain("## Safety");
    expect([detail.license, detail.topics, detail.requirements]).toEqual([
      "MIT", ["productivity", "agent-tools"], ["Configure the provider API key before use."],
    ]);
    const plain = await call<MarketSkillDetail>(invoke, "get_market_skill_detail", { skill: items.find((item) => !item.requires_api_key) });
    expect(plain.requirements).toEqual([]);
  });

  it("groups the samples by category in order of first appearance", async () => {
    const invoke = createPreviewResponder();
    const skills = await call<SkillRecord[]>(invoke, "list_vault_skills", { locale: "en" });
    const firstSeen = [...new Set(skills.map((skill) => skill.summary!.category))];
    const map = await call<SkillAnalysis>(invoke, "get_skill_analysis", { locale: "en" });
    expect([map.taxonomy_version, map.locale, map.total_skills]).toEqual([1, "en-US", 6]);
    expect(map.categories.map((category) => category.label)).toEqual(firstSeen);
    expect(map.categories.map((category) => category.id)).toEqual(firstSeen.map((_, index) => `preview-category-${index}`));
    expect(map.categories.find((category) => category.label === "Design")!.skills).toHaveLength(2);
  });

  it("gives each caller a copy of the samples", async () => {
    const invoke = createPreviewResponder();
    const skills = await call<SkillRecord[]>(invoke, "list_vault_skills");
    skills[0]!.name = "changed by a caller";
    skills.pop();
    const again = await call<SkillRecord[]>(invoke, "list_vault_skills");
    expect(again).toHaveLength(6);
    expect(again[0]?.name).not.toBe("changed by a caller");
  });

  it.each(["import_skill", "deploy_skill_to_agent", "create_loadout", "constructor", "__proto__"])(
    "rejects %s with the preview message",
    async (command) => {
      await expect(createPreviewResponder()(command, {})).rejects.toThrow(
        new Error(`“${command}”在网页 UI 预览模式下不可用，请在 Dornavelt Mac App 中测试此操作。`),
      );
    },
  );
});
