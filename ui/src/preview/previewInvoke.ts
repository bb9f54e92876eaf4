// Plays the core from sample data when the page runs in an ordinary browser on a local address. Installing and
// generating change the samples until the page reloads.
import type {
  AgentAdapterInfo,
  CategoryResult,
  GeneratedLoadoutsResult,
  LoadoutDetail,
  LoadoutOrganizationStatus,
  MarketInstallResult,
  MarketSkill,
  MarketSkillDetail,
  SkillAnalysis,
  SkillDetail,
  SkillRecord,
  SkillSummaryJobStatus,
} from "../api/types";
import {
  GENERATED_BLUEPRINTS,
  PREVIEW_PATHS,
  PREVIEW_TIME,
  previewLoadout,
  previewSkill,
  sampleListings,
  sampleLoadouts,
  sampleSkills,
  sampleTargets,
} from "./sampleData";

type Args = Record<string, unknown>;
type Handler = (args: Args) => unknown;

const IDLE_JOB: SkillSummaryJobStatus = { running: false, total: 0, completed: 0, failed: 0, current_skill_id: null };

export function previewUnavailableMessage(command: string): string {
  return `“${command}”在网页 UI 预览模式下不可用，请在 Dornavelt Mac App 中测试此操作。`;
}

function createPreviewData() {
  const skills = sampleSkills();
  return {
    skills,
    loadouts: sampleLoadouts(skills),
    targets: sampleTargets(),
    listings: sampleListings(),
    generated: false,
  };
}

type PreviewData = ReturnType<typeof createPreviewData>;

function loadoutDetail(data: PreviewData, loadout: PreviewData["loadouts"][number]): LoadoutDetail {
  const members = loadout.slugs.flatMap((slug) => data.skills.filter((skill) => skill.slug === slug));
  return { loadout: loadout.record, skills: members.map((skill, index) => ({ skill, sort_order: index })) };
}

function findListing(data: PreviewData, skill: unknown): MarketSkill {
  const remoteId = (skill as Partial<MarketSkill> | undefined)?.remote_id;
  return data.listings.find((listing) => listing.remote_id === remoteId) ?? data.listings[0]!;
}

function skillDetail(data: PreviewData, skillId: unknown): SkillDetail {
  const skill = data.skills.find((candidate) => candidate.id === skillId) ?? data.skills[0]!;
  return {
    skill,
    usage: {
      slash_commands: skill.slash_commands,
      triggers: skill.summary?.when_to_use ?? [],
      examples: [{ title: "Example", content: skill.summary?.example_requests[0] ?? skill.description }],
    },
    skill_md: `# ${skill.name}\n\n${skill.description}\n\nThis content comes from the web preview's sample data.\n`,
  };
}

function marketDetail(listing: MarketSkill): MarketSkillDetail {
  const skillMd = [
    "---",
    `name: ${listing.slug}`,
    `description: ${listing.summary}`,
    "---",
    "",
    `# ${listing.name}`,
    "",
    listing.summary,
    "",
    "## When to use",
    "",
    `- You want ${listing.name} to take a routine task off your hands.`,
    "- You are trying the preview and want to see a registry document.",
    "",
    "## Safety",
    "",
    "Read the files of a skill before you install it; this sample runs nothing.",
  ].join("\n");
  return {
    skill: listing,
    skill_md: skillMd,
    license: "MIT",
    changelog: `${listing.version ?? "1.0.0"}: first release of the sample.`,
    topics: ["productivity", "agent-tools"],
    requirements: listing.requires_api_key ? ["Configure the provider API key before use."] : [],
  };
}

function install(data: PreviewData, request: unknown): MarketInstallResult {
  const listing = findListing(data, (request as { skill?: unknown } | undefined)?.skill);
  let skill = data.skills.find((candidate) => candidate.slug === listing.slug);
  const alreadyInstalled = skill !== undefined;
  if (!skill) {
    skill = previewSkill(`preview-market-${listing.slug}`, {
      slug: listing.slug,
      name: listing.name,
      description: listing.summary,
      category: "Marketplace",
      oneLiner: listing.summary,
      whenToUse: [],
      example: listing.summary,
    });
    data.skills.push(skill);
  }
  listing.local_status = "installed";
  return {
    skill,
    origin: {
      id: `preview-origin-${listing.slug}`,
      skill_id: skill.id,
      source_id: listing.source,
      remote_id: listing.remote_id,
      owner: listing.owner,
      slug: listing.slug,
      canonical_url: listing.canonical_url,
      version: listing.version,
      installed_hash: skill.checksum,
      security_status: listing.security_status,
      signature_status: "unavailable",
      pinned: false,
      installed_at: PREVIEW_TIME,
      checked_at: PREVIEW_TIME,
    },
    already_installed: alreadyInstalled,
  };
}

function generate(data: PreviewData): GeneratedLoadoutsResult {
  if (data.generated) {
    return {
      generation_id: "preview-generation",
      status: "no_changes",
      organization_mode: "unchanged",
      reason: "nothing_changed",
      created: [],
      updated: [],
      changed_skill_count: 0,
      focus_skill_count: 0,
      message: "Your Loadouts are already organized",
    };
  }
  const count = data.loadouts.length;
  const lastSortOrder = Math.max(-1, ...data.loadouts.map((loadout) => loadout.record.sort_order));
  const created = GENERATED_BLUEPRINTS.map((blueprint, index) => {
    const members = blueprint.slugs.flatMap((slug) => data.skills.filter((skill) => skill.slug === slug));
    const loadout = {
      record: previewLoadout(
        {
          id: `preview-generated-${count}-${blueprint.id}`,
          name: blueprint.name,
          icon: "🎯",
          sort_order: lastSortOrder + 1 + index,
          source: "ai_generated",
          scenario_goal: blueprint.goal,
          generation_id: "preview-generation",
        },
        members,
      ),
      slugs: members.map((skill) => skill.slug),
    };
    data.loadouts.push(loadout);
    return loadoutDetail(data, loadout);
  });
  data.generated = true;
  return {
    generation_id: "preview-generation",
    status: "changed",
    organization_mode: "incremental",
    reason: "incremental_changed",
    created,
    updated: [],
    changed_skill_count: data.skills.length,
    focus_skill_count: data.skills.length,
    message: "Created two useful work scenarios",
  };
}

function organizationStatus(data: PreviewData): LoadoutOrganizationStatus {
  const pending = data.generated ? 0 : data.skills.length;
  return {
    mode: data.generated ? "unchanged" : "incremental",
    pending_skill_count: pending,
    focus_skill_count: pending,
    loadouts_changed: false,
  };
}

// One category per distinct summary category, in order of first appearance.
function analysis(data: PreviewData): SkillAnalysis {
  const groups = new Map<string, SkillRecord[]>();
  for (const skill of data.skills) {
    const label = skill.summary?.category.trim() || "Other";
    groups.set(label, [...(groups.get(label) ?? []), skill]);
  }
  const categories: CategoryResult[] = Array.from(groups, ([label, skills], position) => {
    const id = `preview-category-${position}`;
    return {
      id,
      label,
      icon: "",
      description: `Sample skills whose main work is ${label.toLowerCase()}.`,
      semantic_fingerprint: label.toLowerCase(),
      confidence: 0.9,
      skills: skills.map((skill) => ({
        skill_id: skill.id,
        slug: skill.slug,
        name: skill.name,
        description: skill.description,
        category_id: id,
        assignment_reason: `Its summary names the category ${label}.`,
        confidence: 0.9,
        tags: [],
      })),
    };
  });
  return {
    analysis_id: "preview-analysis",
    taxonomy_version: 1,
    locale: "en-US",
    total_skills: data.skills.length,
    categories,
    analyzed_at: PREVIEW_TIME,
  };
}

function handlers(data: PreviewData): Record<string, Handler> {
  const empty = () => [];
  const idle = () => IDLE_JOB;
  const skillMap = () => analysis(data);
  return {
    get_app_paths: () => PREVIEW_PATHS,
    list_vault_skills: () => data.skills,
    get_skill_detail: (args) => skillDetail(data, args.skillId),
    search_market_skills: (args) => {
      const query = String(args.query ?? "").toLowerCase();
      const matching = data.listings.filter((listing) =>
        [listing.name, listing.slug, listing.owner, listing.summary].join(" ").toLowerCase().includes(query),
      );
      return { items: matching.length > 0 ? matching : data.listings, source_errors: [] };
    },
    get_market_skill_detail: (args) => marketDetail(findListing(data, args.skill)),
    install_market_skill: (args) => install(data, args.request),
    list_loadouts: () => data.loadouts.map((loadout) => loadout.record),
    get_loadout_detail: (args) =>
      loadoutDetail(data, data.loadouts.find((loadout) => loadout.record.id === args.loadoutId) ?? data.loadouts[0]!),
    list_targets: () => data.targets,
    list_agent_adapters: () =>
      data.targets.map((target): AgentAdapterInfo => {
        const name = target.name.replace(/ Global$/, "");
        return {
          id: target.agent_id,
          name,
          description: `The global skills folder of ${name}.`,
          global_path: target.path,
          project_path_templates: [],
          default_deploy_strategy: "symlink",
        };
      }),
    list_deployment_states: empty,
    list_deployment_history: empty,
    get_default_scan_paths: empty,
    suggest_global_targets: empty,
    suggest_project_targets: empty,
    start_pending_skill_summaries: idle,
    get_skill_summary_job_status: idle,
    get_loadout_organization_status: () => organizationStatus(data),
    generate_loadouts: () => generate(data),
    get_skill_analysis: skillMap,
    analyze_skill_map: skillMap,
  };
}

// A responder with samples of its own; the page uses one for its whole life.
export function createPreviewResponder(): (command: string, args?: Args) => Promise<unknown> {
  const table = handlers(createPreviewData());
  return async (command, args = {}) => {
    const handler = Object.hasOwn(table, command) ? table[command] : undefined;
    if (!handler) throw new Error(previewUnavailableMessage(command));
    // Callers get copies, so a cache that edits an answer cannot change the samples.
    return structuredClone(handler(args));
  };
}

export const previewInvoke = createPreviewResponder();
