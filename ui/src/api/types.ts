// Records as the core sends them (snake_case) and the request records the interface sends (camelCase).

export type AgentId =
  | "claude"
  | "codex"
  | "gemini"
  | "cursor"
  | "openclaw"
  | "hermes"
  | "pi_agent"
  | "antigravity"
  | "trae"
  | "workbuddy"
  | "grok"
  | "custom";

export type TargetScope = "global" | "project" | "custom";
export type DeployStrategy = "symlink" | "copy";
export type MoveDirection = "up" | "down";
export type Locale = "en" | "zh";

export interface SkillHumanSummary {
  one_liner: string;
  best_for: string[];
  outputs: string[];
  example_requests: string[];
  requirements: string[];
  warnings: string[];
  tagline: string;
  purpose: string;
  core_capabilities: string[];
  when_to_use: string[];
  how_to_use: string[];
  slash_commands: string[];
  keywords: string[];
  category: string;
  confidence: number;
  generated_locale: string;
  generated_at: string;
  summary_version: string;
}

export interface SkillRecord {
  id: string;
  slug: string;
  name: string;
  description: string;
  vault_path: string;
  checksum: string;
  created_at: string;
  updated_at: string;
  skill_md_excerpt: string;
  slash_commands: string[];
  summary: SkillHumanSummary | null;
}

export interface SkillExample {
  title: string;
  content: string;
}

export interface SkillUsage {
  slash_commands: string[];
  triggers: string[];
  examples: SkillExample[];
}

export interface SkillDetail {
  skill: SkillRecord;
  usage: SkillUsage;
  skill_md: string;
}

export interface AppPaths {
  vault_path: string;
  db_path: string;
  backups_path: string;
}

export interface ScanSource {
  label: string;
  path: string;
  exists: boolean;
  is_default: boolean;
}

export interface SkillCandidate {
  slug: string;
  name: string;
  description: string;
  path: string;
  source_root: string;
  skill_md_path: string;
  checksum: string;
  skill_md_excerpt: string;
  status: "new" | "already_imported" | "conflict";
  existing_skill_id: string | null;
  existing_vault_path: string | null;
}

export interface ImportPlan {
  candidatePath: string;
  action: "import" | "skip" | "rename";
  renameTo?: string;
}

export interface ImportResult {
  candidate_path: string;
  status: "imported" | "conflict" | "skipped" | "failed";
  skill: SkillRecord | null;
  message: string;
}

export interface LoadoutRecord {
  id: string;
  name: string;
  icon: string;
  sort_order: number;
  skill_count: number;
  skill_names: string[];
  created_at: string;
  updated_at: string;
  source: string;
  scenario_goal: string | null;
  generation_id: string | null;
}

export interface LoadoutSkill {
  skill: SkillRecord;
  sort_order: number;
}

export interface LoadoutDetail {
  loadout: LoadoutRecord;
  skills: LoadoutSkill[];
}

export interface LoadoutOrganizationStatus {
  mode: "incremental" | "reconcile" | "unchanged";
  pending_skill_count: number;
  focus_skill_count: number;
  loadouts_changed: boolean;
}

export interface GeneratedLoadoutsResult {
  generation_id: string;
  status: string;
  organization_mode: string;
  reason: string;
  created: LoadoutDetail[];
  updated: LoadoutDetail[];
  changed_skill_count: number;
  focus_skill_count: number;
  message: string;
}

export interface CreateLoadoutRequest {
  name: string;
  skillIds: string[];
  icon?: string;
}

export interface UpdateLoadoutRequest {
  id: string;
  name: string;
  // Absent or null: the core's default icon.
  icon?: string | null;
}

export interface TargetSuggestion {
  agent_id: AgentId;
  name: string;
  scope: TargetScope;
  path: string;
  project_root: string | null;
  deploy_strategy: DeployStrategy;
  exists: boolean;
  is_dir: boolean;
}

export interface TargetRecord extends TargetSuggestion {
  id: string;
  created_at: string;
  updated_at: string;
}

export interface CreateTargetRequest {
  agentId: AgentId;
  name: string;
  scope: TargetScope;
  path: string;
  projectRoot?: string | null;
  deployStrategy: DeployStrategy;
}

export interface UpdateTargetRequest extends CreateTargetRequest {
  id: string;
}

export interface AgentAdapterInfo {
  id: AgentId;
  name: string;
  description: string;
  global_path: string | null;
  project_path_templates: string[];
  default_deploy_strategy: DeployStrategy;
}

export type DeploymentMode = "skill" | "loadout_sync" | "clear";
export type DeploymentItemAction = "copied" | "symlinked" | "backed_up" | "removed";

export interface DeploymentItem {
  skill_id: string;
  slug: string;
  source_path: string;
  target_path: string;
  checksum: string;
  action: DeploymentItemAction;
  backup_path: string | null;
}

export interface DeploymentHistoryItem {
  skill_id: string;
  slug: string;
  target_path: string;
  action: DeploymentItemAction;
  backup_path: string | null;
}

export interface DeploymentResult {
  id: string;
  target_id: string;
  target_name: string;
  agent_id: AgentId;
  subject_id: string;
  mode: DeploymentMode;
  status: "success" | "failed";
  message: string;
  items: DeploymentItem[];
  created_at: string;
}

export type DeploymentStateStatus = "not_deployed" | "deployed" | "stale" | "missing" | "conflict";

export interface DeploymentState {
  skill_id: string;
  slug: string;
  target_id: string;
  target_name: string;
  agent_id: AgentId;
  target_path: string;
  deployed_checksum: string | null;
  current_checksum: string;
  status: DeploymentStateStatus;
  updated_at: string | null;
  owner_skill_ids: string[];
  owner_loadout_ids: string[];
}

export interface DeploymentHistoryRecord extends Omit<DeploymentResult, "items"> {
  item_count: number;
  backup_count: number;
  items: DeploymentHistoryItem[];
}

export interface MarketSkill {
  source: string;
  remote_id: string;
  owner: string;
  slug: string;
  name: string;
  summary: string;
  version: string | null;
  downloads: number;
  installs: number;
  stars: number;
  updated_at: string | null;
  canonical_url: string;
  official: boolean;
  security_status: string;
  requires_api_key: boolean;
  local_status: string;
}

export interface MarketSkillDetail {
  skill: MarketSkill;
  skill_md: string;
  license: string | null;
  changelog: string | null;
  topics: string[];
  requirements: string[];
}

export interface MarketSourceError {
  source: string;
  message: string;
  retry_after_seconds: number | null;
}

export interface MarketSearchResponse {
  items: MarketSkill[];
  source_errors: MarketSourceError[];
}

export interface MarketInstallRequest {
  skill: MarketSkill;
  locale?: string;
}

export interface SkillOrigin {
  id: string;
  skill_id: string;
  source_id: string;
  remote_id: string;
  owner: string;
  slug: string;
  canonical_url: string;
  version: string | null;
  installed_hash: string;
  security_status: string;
  signature_status: string;
  pinned: boolean;
  installed_at: string;
  checked_at: string;
}

export interface MarketInstallResult {
  skill: SkillRecord;
  origin: SkillOrigin;
  already_installed: boolean;
}

export interface SkillCategorized {
  skill_id: string;
  slug: string;
  name: string;
  description: string;
  category_id: string;
  assignment_reason: string;
  confidence: number;
  tags: string[];
}

export interface CategoryResult {
  id: string;
  label: string;
  icon: string;
  description: string;
  semantic_fingerprint: string;
  confidence: number;
  skills: SkillCategorized[];
}

export interface SkillAnalysis {
  analysis_id: string;
  taxonomy_version: number;
  locale: string;
  total_skills: number;
  categories: CategoryResult[];
  analyzed_at: string;
}

export interface SkillSummaryJobStatus {
  running: boolean;
  total: number;
  completed: number;
  failed: number;
  current_skill_id: string | null;
}

export interface TrayDeploymentChangedPayload {
  action: string;
  agentId: AgentId;
  result: DeploymentResult;
}
