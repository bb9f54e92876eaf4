import { describe, expect, it } from "vitest";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { agentBadgeClasses, agentColorClasses, agentDisplayName, agentOrder } from "./agents";

describe("agent names and looks", () => {
  it("names any id outside the list Custom and draws it as the custom kind, the object's own keys included", () => {
    for (const id of ["custom", "toString", "constructor", "__proto__", "hasOwnProperty", ""]) {
      expect(agentDisplayName(id), id).toBe("Custom");
      expect(agentColorClasses(id), id).toBe(agentColorClasses("custom"));
      expect(agentBadgeClasses(id, "deployed"), id).toBe(agentBadgeClasses("claude", "other"));
    }
  });

  it("tells a listed agent's deployed, stale and other badges apart", () => {
    for (const id of agentOrder) {
      const looks = new Set((["deployed", "stale", "other"] as const).map((badge) => agentBadgeClasses(id, badge)));
      expect(looks.size, id).toBe(3);
    }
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

  it("gives every listed agent's classes a colour the stylesheet defines", () => {
    for (const id of agentOrder) {
      const classes = [agentColorClasses(id), agentBadgeClasses(id, "deployed"), agentBadgeClasses(id, "stale")].join(" ");
      const tokens = new Set([...classes.matchAll(/-(agent-[a-z-]+)/g)].map((m) => m[1]!));
      expect(tokens.size, id).toBe(1);
      for (const token of tokens) expect(tokenValues(token), `${id}: ${token}`).not.toHaveLength(0);
    }
  });

  it("draws the Grok mark visibly on both themes' surfaces", () => {
    const [grok] = tokenValues("agent-grok");
    const surfaces = [...tokenValues("bg"), ...tokenValues("surface")];
    expect(surfaces).toHaveLength(4);
    for (const surface of surfaces) expect(contrast(grok!, surface), surface).toBeGreaterThanOrEqual(3);
  });
});
