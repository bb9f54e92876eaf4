import { describe, expect, it } from "vitest";
import { readFileSync } from "node:fs";
import { join } from "node:path";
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

// WCAG contrast of two "#rrggbb" colours.
function contrast(first: string, second: string): number {
  const luminance = (hex: string) => {
    const [r, g, b] = [1, 3, 5].map((at) => {
      const channel = Number.parseInt(hex.slice(at, at + 2), 16) / 255;
      return channel <= 0.03928 ? channel / 12.92 : ((channel + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r! + 0.7152 * g! + 0.0722 * b!;
  };
  const [light, dark] = [luminance(first), luminance(second)].sort((a, b) => b - a);
  return (light! + 0.05) / (dark! + 0.05);
}

describe("agent colours", () => {
  const styles = readFileSync(join(import.meta.dirname, "../styles.css"), "utf8");
  // Each theme's values of a token, dark (the default) first.
  const tokenValues = (token: string) => [...styles.matchAll(new RegExp(`--color-${token}: (#[0-9a-f]{6});`, "g"))].map((m) => m[1]!);

  it("draws the Grok mark visibly on both themes' surfaces", () => {
    const [grok] = tokenValues("agent-grok");
    const surfaces = [...tokenValues("bg"), ...tokenValues("surface")];
    expect(surfaces).toHaveLength(4);
    for (const surface of surfaces) expect(contrast(grok!, surface), surface).toBeGreaterThanOrEqual(3);
  });
});
