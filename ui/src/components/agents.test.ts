import { describe, expect, it } from "vitest";
import { agentBadgeClasses, agentDisplayName, agentOrder } from "./agents";

describe("agent names and looks", () => {
  it("names the listed agents in order and any other id Custom", () => {
    expect([...agentOrder, "custom", "toString", ""].map(agentDisplayName)).toEqual([
      "Claude", "Codex", "Gemini", "Cursor", "OpenClaw", "Hermes", "Pi Agent", "Antigravity", "Trae", "WorkBuddy", "Grok",
      "Custom", "Custom", "Custom",
    ]);
  });

  it.each([
    ["pi_agent", "deployed", ["bg-agent-pi-agent", "shadow-agent-pi-agent/40", "text-white"]],
    ["claude", "stale", ["bg-agent-claude/40", "text-white/70"]],
    ["codex", "other", ["border-text/20", "hover:scale-110"]],
    ["custom", "deployed", ["border-text/20"]],
  ] as const)("%s %s badge", (agentId, badge, classes) => {
    expect(agentBadgeClasses(agentId, badge).split(" ")).toEqual(expect.arrayContaining([...classes]));
  });
});
