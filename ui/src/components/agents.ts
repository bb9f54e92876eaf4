import type { AgentId } from "../api/types";

// The agents every list of agent buttons shows, in this order; the custom kind is never listed.
export const agentOrder = [
  "claude",
  "codex",
  "gemini",
  "cursor",
  "openclaw",
  "hermes",
  "pi_agent",
  "antigravity",
  "trae",
  "workbuddy",
  "grok",
] as const satisfies readonly AgentId[];

export type ListedAgentId = (typeof agentOrder)[number];

type AgentLook = { name: string; style: string; deployed: string; stale: string };

// Written out whole so the stylesheet build finds every class.
const AGENTS: Record<ListedAgentId, AgentLook> = {
  claude: {
    name: "Claude",
    style: "border-agent-claude/30 bg-agent-claude/10 text-agent-claude",
    deployed: "bg-agent-claude shadow-agent-claude/40",
    stale: "bg-agent-claude/40",
  },
  codex: {
    name: "Codex",
    style: "border-agent-codex/30 bg-agent-codex/10 text-agent-codex",
    deployed: "bg-agent-codex shadow-agent-codex/40",
    stale: "bg-agent-codex/40",
  },
  gemini: {
    name: "Gemini",
    style: "border-agent-gemini/30 bg-agent-gemini/10 text-agent-gemini",
    deployed: "bg-agent-gemini shadow-agent-gemini/40",
    stale: "bg-agent-gemini/40",
  },
  cursor: {
    name: "Cursor",
    style: "border-agent-cursor/30 bg-agent-cursor/10 text-agent-cursor",
    deployed: "bg-agent-cursor shadow-agent-cursor/40",
    stale: "bg-agent-cursor/40",
  },
  openclaw: {
    name: "OpenClaw",
    style: "border-agent-openclaw/30 bg-agent-openclaw/10 text-agent-openclaw",
    deployed: "bg-agent-openclaw shadow-agent-openclaw/40",
    stale: "bg-agent-openclaw/40",
  },
  hermes: {
    name: "Hermes",
    style: "border-agent-hermes/30 bg-agent-hermes/10 text-agent-hermes",
    deployed: "bg-agent-hermes shadow-agent-hermes/40",
    stale: "bg-agent-hermes/40",
  },
  pi_agent: {
    name: "Pi Agent",
    style: "border-agent-pi-agent/30 bg-agent-pi-agent/10 text-agent-pi-agent",
    deployed: "bg-agent-pi-agent shadow-agent-pi-agent/40",
    stale: "bg-agent-pi-agent/40",
  },
  antigravity: {
    name: "Antigravity",
    style: "border-agent-antigravity/30 bg-agent-antigravity/10 text-agent-antigravity",
    deployed: "bg-agent-antigravity shadow-agent-antigravity/40",
    stale: "bg-agent-antigravity/40",
  },
  trae: {
    name: "Trae",
    style: "border-agent-trae/30 bg-agent-trae/10 text-agent-trae",
    deployed: "bg-agent-trae shadow-agent-trae/40",
    stale: "bg-agent-trae/40",
  },
  workbuddy: {
    name: "WorkBuddy",
    style: "border-agent-workbuddy/30 bg-agent-workbuddy/10 text-agent-workbuddy",
    deployed: "bg-agent-workbuddy shadow-agent-workbuddy/40",
    stale: "bg-agent-workbuddy/40",
  },
  grok: {
    name: "Grok",
    style: "border-agent-grok/30 bg-agent-grok/10 text-agent-grok",
    deployed: "bg-agent-grok shadow-agent-grok/40",
    stale: "bg-agent-grok/40",
  },
};

function look(agentId: string): AgentLook | undefined {
  return Object.hasOwn(AGENTS, agentId) ? AGENTS[agentId as ListedAgentId] : undefined;
}

export function agentDisplayName(agentId: string): string {
  return look(agentId)?.name ?? "Custom";
}

// A deployed or synced button of the detail panes: tinted in the agent's colour.
export function agentColorClasses(agentId: string): string {
  return look(agentId)?.style ?? "border-text/20 bg-text/5 text-text";
}

export type AgentBadgeLook = "deployed" | "stale" | "other";

// The text colour is near white in the dark theme and still shows on the light one.
const BADGE_OTHER = "border border-text/20 bg-transparent text-text-faint hover:scale-110 hover:border-text/40";

// The round library badge: solid with a glow when deployed, faded when stale, an outline otherwise.
export function agentBadgeClasses(agentId: string, badge: AgentBadgeLook): string {
  const agent = look(agentId);
  if (!agent || badge === "other") return BADGE_OTHER;
  if (badge === "deployed") return `${agent.deployed} text-white shadow-[0_0_6px]`;
  return `${agent.stale} text-white/70`;
}
