// Sample records for the development preview, in the form the core sends them.
import type {
  AppPaths,
  LoadoutRecord,
  MarketSkill,
  SkillHumanSummary,
  SkillRecord,
  TargetRecord,
} from "../api/types";

export const PREVIEW_TIME = "2026-01-05T09:30:00+00:00";

export const PREVIEW_PATHS: AppPaths = {
  vault_path: "/web-preview/vault",
  db_path: "/web-preview/dornavelt.db",
  backups_path: "/web-preview/backups",
};

type SkillSeed = {
  slug: string;
  name: string;
  description: string;
  category: string;
  oneLiner: string;
  whenToUse: string[];
  example: string;
  slashCommands?: string[];
};

export function previewSummary(seed: Pick<SkillSeed, "category" | "oneLiner" | "whenToUse" | "example">): SkillHumanSummary {
  return {
    one_liner: seed.oneLiner,
    best_for: seed.whenToUse.slice(0, 1),
    outputs: [],
    example_requests: [seed.example],
    requirements: [],
    warnings: [],
    tagline: seed.oneLiner,
    purpose: seed.oneLiner,
    core_capabilities: [],
    when_to_use: seed.whenToUse,
    how_to_use: [],
    slash_commands: [],
    keywords: [],
    category: seed.category,
    confidence: 0.9,
    generated_locale: "en-US",
    generated_at: PREVIEW_TIME,
    summary_version: "skill-human-summary-v3",
  };
}

export function previewSkill(id: string, seed: SkillSeed): SkillRecord {
  return {
    id,
    slug: seed.slug,
    name: seed.name,
    description: seed.description,
    vault_path: `${PREVIEW_PATHS.vault_path}/${seed.slug}`,
    checksum: Array.from(seed.slug, (c) => c.charCodeAt(0).toString(16).padStart(2, "0")).join("").padEnd(64, "0").slice(0, 64),
    created_at: PREVIEW_TIME,
    updated_at: PREVIEW_TIME,
    skill_md_excerpt: `# ${seed.name}\n\n${seed.description}`,
    slash_commands: seed.slashCommands ?? [],
    summary: previewSummary(seed),
  };
}

const SKILL_SEEDS: SkillSeed[] = [
  {
    slug: "brand-palette",
    name: "Brand Palette",
    description: "Builds accessible colour palettes from a brand's primary colour.",
    category: "Design",
    oneLiner: "Turns one brand colour into a full, contrast-checked palette.",
    whenToUse: ["You start a new visual identity", "A palette fails contrast checks"],
    example: "Make a palette from #4f6d3a with light and dark variants.",
    slashCommands: ["/palette"],
  },
  {
    slug: "changelog-writer",
    name: "Changelog Writer",
    description: "Writes release notes from a list of merged changes.",
    category: "Documents",
    oneLiner: "Drafts clear release notes from merged changes.",
    whenToUse: ["A release is about to ship"],
    example: "Summarise these merged changes as release notes for users.",
    slashCommands: ["/changelog"],
  },
  {
    slug: "code-review-coach",
    name: "Code Review Coach",
    description: "Reviews a change for correctness, clarity and missing tests.",
    category: "Development",
    oneLiner: "Reviews changes the way a careful colleague would.",
    whenToUse: ["Before asking for a review", "A change touches unfamiliar code"],
    example: "Review this diff and point out missing tests.",
  },
  {
    slug: "icon-sketcher",
    name: "Icon Sketcher",
    description: "Sketches simple monochrome icons on a 24 pixel grid.",
    category: "Design",
    oneLiner: "Sketches consistent icons on a small grid.",
    whenToUse: ["An interface needs a missing icon"],
    example: "Draw an icon for an archive action.",
  },
  {
    slug: "story-spark",
    name: "Story Spark",
    description: "Suggests openings, characters and twists for short stories.",
    category: "Creative",
    oneLiner: "Sparks story ideas when the page is blank.",
    whenToUse: ["Writer's block", "A story needs a twist"],
    example: "Give me three openings for a story set on a night train.",
  },
  {
    slug: "text-tidy",
    name: "Text Tidy",
    description: "Cleans pasted text: spacing, quotes, line breaks and lists.",
    category: "Utilities",
    oneLiner: "Cleans up messy pasted text in one step.",
    whenToUse: ["Text was pasted from a PDF or an e-mail"],
    example: "Tidy this pasted paragraph and keep the list.",
  },
];

export function sampleSkills(): SkillRecord[] {
  return SKILL_SEEDS.map((seed) => previewSkill(`preview-${seed.slug}`, seed));
}

export function previewLoadout(
  fields: Pick<LoadoutRecord, "id" | "name" | "icon" | "sort_order" | "source"> & Partial<LoadoutRecord>,
  members: SkillRecord[],
): LoadoutRecord {
  return {
    skill_count: members.length,
    skill_names: members.map((skill) => skill.name),
    created_at: PREVIEW_TIME,
    updated_at: PREVIEW_TIME,
    scenario_goal: null,
    generation_id: null,
    ...fields,
  };
}

// The loadouts and the slugs of their members, in member order.
export function sampleLoadouts(skills: SkillRecord[]): { record: LoadoutRecord; slugs: string[] }[] {
  const pick = (slugs: string[]) => slugs.map((slug) => skills.find((skill) => skill.slug === slug)!);
  const design = ["brand-palette", "icon-sketcher"];
  const content = ["changelog-writer", "story-spark"];
  return [
    { record: previewLoadout({ id: "preview-loadout-design", name: "Design", icon: "🎨", sort_order: 0, source: "manual" }, pick(design)), slugs: design },
    { record: previewLoadout({ id: "preview-loadout-content", name: "Content", icon: "✍️", sort_order: 1, source: "manual" }, pick(content)), slugs: content },
  ];
}

const TARGET_AGENTS = [
  { agent: "claude", name: "Claude Code Global" },
  { agent: "codex", name: "Codex Global" },
  { agent: "gemini", name: "Gemini Global" },
] as const;

export function sampleTargets(): TargetRecord[] {
  return TARGET_AGENTS.map(({ agent, name }) => ({
    id: `preview-target-${agent}`,
    agent_id: agent,
    name,
    scope: "global",
    path: `/web-preview/${agent}/skills`,
    project_root: null,
    deploy_strategy: "symlink",
    created_at: PREVIEW_TIME,
    updated_at: PREVIEW_TIME,
    exists: true,
    is_dir: true,
  }));
}

function listing(fields: Pick<MarketSkill, "remote_id" | "owner" | "slug" | "name" | "summary"> & Partial<MarketSkill>): MarketSkill {
  return {
    source: "clawhub",
    version: "1.0.0",
    downloads: 0,
    installs: 0,
    stars: 0,
    updated_at: PREVIEW_TIME,
    canonical_url: `https://example.com/preview/${fields.slug}`,
    official: false,
    security_status: "clean",
    requires_api_key: false,
    local_status: "available",
    ...fields,
  };
}

export function sampleListings(): MarketSkill[] {
  return [
    listing({
      remote_id: "preview-remote-text-tidy",
      owner: "preview-tools",
      slug: "text-tidy",
      name: "Text Tidy",
      summary: "Cleans pasted text: spacing, quotes, line breaks and lists.",
      version: "1.4.2",
      downloads: 5120,
      installs: 1830,
      stars: 212,
      local_status: "installed",
    }),
    listing({
      remote_id: "preview-remote-meeting-notes",
      owner: "preview-official",
      slug: "meeting-notes",
      name: "Meeting Notes",
      summary: "Turns a meeting transcript into decisions, owners and next steps.",
      version: "2.0.0",
      downloads: 12040,
      installs: 4410,
      stars: 538,
      official: true,
    }),
    listing({
      remote_id: "preview-remote-image-captioner",
      owner: "preview-labs",
      slug: "image-captioner",
      name: "Image Captioner",
      summary: "Writes alt text and captions for images through a vision provider.",
      version: "0.3.1",
      downloads: 860,
      installs: 190,
      stars: 41,
      security_status: "unreviewed",
      requires_api_key: true,
    }),
  ];
}

// The two scenarios the first generation run creates.
export const GENERATED_BLUEPRINTS = [
  {
    id: "release-prep",
    name: "Release Prep",
    goal: "Review the last changes and write the release notes.",
    slugs: ["code-review-coach", "changelog-writer"],
  },
  {
    id: "visual-story",
    name: "Visual Storytelling",
    goal: "Pair story ideas with matching icons.",
    slugs: ["story-spark", "icon-sketcher"],
  },
];
