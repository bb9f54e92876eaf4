import { invokeCommand } from "./runtime";
import type {
  AgentAdapterInfo,
  AgentId,
  AppPaths,
  CreateLoadoutRequest,
  CreateTargetRequest,
  DeploymentHistoryRecord,
  DeploymentResult,
  DeploymentState,
  GeneratedLoadoutsResult,
  ImportPlan,
  ImportResult,
  LoadoutDetail,
  LoadoutOrganizationStatus,
  LoadoutRecord,
  MarketInstallRequest,
  MarketInstallResult,
  MarketSearchResponse,
  MarketSkill,
  MarketSkillDetail,
  MoveDirection,
  ScanSource,
  SkillAnalysis,
  SkillCandidate,
  SkillDetail,
  SkillHumanSummary,
  SkillRecord,
  SkillSummaryJobStatus,
  TargetRecord,
  TargetSuggestion,
  UpdateLoadoutRequest,
  UpdateTargetRequest,
} from "./types";

// One function per command of the core, under the command's argument keys. Views and hooks call these, never the
// bridge itself. The core treats a missing locale as English.

export const getAppPaths = () => invokeCommand<AppPaths>("get_app_paths");
export const getDefaultScanPaths = () => invokeCommand<ScanSource[]>("get_default_scan_paths");
export const scanSkillDirs = (paths: string[]) => invokeCommand<SkillCandidate[]>("scan_skill_dirs", { paths });
export const pickFolder = () => invokeCommand<string | null>("pick_folder");

export const listVaultSkills = (locale?: string) => invokeCommand<SkillRecord[]>("list_vault_skills", { locale });
export const getSkillDetail = (skillId: string, locale?: string) =>
  invokeCommand<SkillDetail>("get_skill_detail", { skillId, locale });
export const openSkillFolder = (skillId: string) => invokeCommand<null>("open_skill_folder", { skillId });
export const batchImportSkills = (plans: ImportPlan[], locale?: string) =>
  invokeCommand<ImportResult[]>("batch_import_skills", { plans, locale });

export const listLoadouts = () => invokeCommand<LoadoutRecord[]>("list_loadouts");
export const getLoadoutDetail = (loadoutId: string) =>
  invokeCommand<LoadoutDetail>("get_loadout_detail", { loadoutId });
export const createLoadout = (request: CreateLoadoutRequest) =>
  invokeCommand<LoadoutDetail>("create_loadout", { request });
export const updateLoadout = (request: UpdateLoadoutRequest) =>
  invokeCommand<LoadoutDetail>("update_loadout", { request });
export const deleteLoadout = (loadoutId: string) => invokeCommand<null>("delete_loadout", { loadoutId });
export const duplicateLoadout = (loadoutId: string) =>
  invokeCommand<LoadoutDetail>("duplicate_loadout", { loadoutId });
export const addSkillToLoadout = (loadoutId: string, skillId: string) =>
  invokeCommand<LoadoutDetail>("add_skill_to_loadout", { loadoutId, skillId });
export const removeSkillFromLoadout = (loadoutId: string, skillId: string) =>
  invokeCommand<LoadoutDetail>("remove_skill_from_loadout", { loadoutId, skillId });
export const moveLoadoutSkill = (loadoutId: string, skillId: string, direction: MoveDirection) =>
  invokeCommand<LoadoutDetail>("move_loadout_skill", { loadoutId, skillId, direction });
export const getLoadoutOrganizationStatus = (locale?: string) =>
  invokeCommand<LoadoutOrganizationStatus>("get_loadout_organization_status", { locale });
export const generateLoadouts = (locale?: string) =>
  invokeCommand<GeneratedLoadoutsResult>("generate_loadouts", { locale });

export const listAgentAdapters = () => invokeCommand<AgentAdapterInfo[]>("list_agent_adapters");
export const listTargets = () => invokeCommand<TargetRecord[]>("list_targets");
export const createTarget = (request: CreateTargetRequest) => invokeCommand<TargetRecord>("create_target", { request });
export const updateTarget = (request: UpdateTargetRequest) => invokeCommand<TargetRecord>("update_target", { request });
export const deleteTarget = (targetId: string) => invokeCommand<null>("delete_target", { targetId });
export const openTargetFolder = (targetId: string) => invokeCommand<null>("open_target_folder", { targetId });
export const suggestGlobalTargets = () => invokeCommand<TargetSuggestion[]>("suggest_global_targets");
export const suggestProjectTargets = (projectRoot: string) =>
  invokeCommand<TargetSuggestion[]>("suggest_project_targets", { projectRoot });

export const deploySkillToAgent = (skillId: string, agentId: AgentId) =>
  invokeCommand<DeploymentResult>("deploy_skill_to_agent", { skillId, agentId });
export const undeploySkillFromAgent = (skillId: string, agentId: AgentId) =>
  invokeCommand<DeploymentResult>("undeploy_skill_from_agent", { skillId, agentId });
export const deploySkillToTarget = (skillId: string, targetId: string) =>
  invokeCommand<DeploymentResult>("deploy_skill_to_target", { skillId, targetId });
export const undeploySkillFromTarget = (skillId: string, targetId: string) =>
  invokeCommand<DeploymentResult>("undeploy_skill_from_target", { skillId, targetId });
export const syncLoadoutToAgent = (loadoutId: string, agentId: AgentId) =>
  invokeCommand<DeploymentResult>("sync_loadout_to_agent", { loadoutId, agentId });
export const undeployLoadoutFromAgent = (loadoutId: string, agentId: AgentId) =>
  invokeCommand<DeploymentResult>("undeploy_loadout_from_agent", { loadoutId, agentId });
export const syncLoadoutToTarget = (loadoutId: string, targetId: string) =>
  invokeCommand<DeploymentResult>("sync_loadout_to_target", { loadoutId, targetId });
export const undeployLoadoutFromTarget = (loadoutId: string, targetId: string) =>
  invokeCommand<DeploymentResult>("undeploy_loadout_from_target", { loadoutId, targetId });
export const clearAgentDeployment = (agentId: AgentId) =>
  invokeCommand<DeploymentResult>("clear_agent_deployment", { agentId });
export const listDeploymentStates = () => invokeCommand<DeploymentState[]>("list_deployment_states");
export const listDeploymentHistory = (limit = 20) =>
  invokeCommand<DeploymentHistoryRecord[]>("list_deployment_history", { limit });

export const searchMarketSkills = (query: string, limit = 30) =>
  invokeCommand<MarketSearchResponse>("search_market_skills", { query, limit });
export const getMarketSkillDetail = (skill: MarketSkill) =>
  invokeCommand<MarketSkillDetail>("get_market_skill_detail", { skill });
export const installMarketSkill = (request: MarketInstallRequest) =>
  invokeCommand<MarketInstallResult>("install_market_skill", { request });

export const refreshSkillSummary = (skillId: string, locale?: string) =>
  invokeCommand<SkillHumanSummary>("refresh_skill_summary", { skillId, locale });
export const startPendingSkillSummaries = (locale?: string) =>
  invokeCommand<SkillSummaryJobStatus>("start_pending_skill_summaries", { locale });
export const getSkillSummaryJobStatus = () => invokeCommand<SkillSummaryJobStatus>("get_skill_summary_job_status");

export const getSkillAnalysis = (locale?: string) =>
  invokeCommand<SkillAnalysis | null>("get_skill_analysis", { locale });
export const analyzeSkillMap = (locale?: string) => invokeCommand<SkillAnalysis>("analyze_skill_map", { locale });
