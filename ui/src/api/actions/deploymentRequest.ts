import * as commands from "../commands";
import type { AgentId, DeploymentResult } from "../types";

export type DeploymentRequest =
  | { kind: "deploySkillToAgent"; skillId: string; agentId: AgentId }
  | { kind: "undeploySkillFromAgent"; skillId: string; agentId: AgentId }
  | { kind: "deploySkillToTarget"; skillId: string; targetId: string }
  | { kind: "undeploySkillFromTarget"; skillId: string; targetId: string }
  | { kind: "syncLoadoutToAgent"; loadoutId: string; agentId: AgentId }
  | { kind: "syncLoadoutToTarget"; loadoutId: string; targetId: string }
  | { kind: "undeployLoadoutFromAgent"; loadoutId: string; agentId: AgentId }
  | { kind: "undeployLoadoutFromTarget"; loadoutId: string; targetId: string }
  | { kind: "clearAgentDeployment"; agentId: AgentId };

// The command a deployment request sends, or null for a kind this table does not know. Such a request sends
// nothing: falling back to clearing would empty an agent's folder on a typo.
export function deploymentSender(request: DeploymentRequest): (() => Promise<DeploymentResult>) | null {
  switch (request?.kind) {
    case "deploySkillToAgent":
      return () => commands.deploySkillToAgent(request.skillId, request.agentId);
    case "undeploySkillFromAgent":
      return () => commands.undeploySkillFromAgent(request.skillId, request.agentId);
    case "deploySkillToTarget":
      return () => commands.deploySkillToTarget(request.skillId, request.targetId);
    case "undeploySkillFromTarget":
      return () => commands.undeploySkillFromTarget(request.skillId, request.targetId);
    case "syncLoadoutToAgent":
      return () => commands.syncLoadoutToAgent(request.loadoutId, request.agentId);
    case "syncLoadoutToTarget":
      return () => commands.syncLoadoutToTarget(request.loadoutId, request.targetId);
    case "undeployLoadoutFromAgent":
      return () => commands.undeployLoadoutFromAgent(request.loadoutId, request.agentId);
    case "undeployLoadoutFromTarget":
      return () => commands.undeployLoadoutFromTarget(request.loadoutId, request.targetId);
    case "clearAgentDeployment":
      return () => commands.clearAgentDeployment(request.agentId);
    default:
      return null;
  }
}

export function unknownDeploymentKind(request: unknown): Error {
  const kind = request && typeof request === "object" ? (request as { kind?: unknown }).kind : undefined;
  return new Error(`Unknown deployment request kind: ${String(kind)}`);
}
