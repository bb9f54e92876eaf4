import { Layers } from "lucide-react";
import type { CSSProperties } from "react";
import { AgentIcon } from "../../components/AgentIcon";
import { agentOrder } from "../../components/agents";
import { mergeClassNames } from "../../lib/mergeClassNames";
import { isSharedAgentsPath } from "./targetRules";

// The agent's colour at the given strength behind its glyph; a neutral tint for custom folders.
function tint(agentId: string, percent: number): CSSProperties | undefined {
  if (!(agentOrder as readonly string[]).includes(agentId)) return undefined;
  const colour = `var(--color-agent-${agentId.replace("_", "-")})`;
  return { color: colour, backgroundColor: `color-mix(in srgb, ${colour} ${percent}%, transparent)` };
}

// A location's glyph: the layers mark for a shared agents folder, else the agent's mark on its tint.
export function TargetGlyph({ agentId, path, size = 16, percent = 15, className }: { agentId: string; path: string; size?: number; percent?: number; className?: string }) {
  const shared = isSharedAgentsPath(path);
  const style = shared ? undefined : tint(agentId, percent);
  return (
    <span
      style={style}
      className={mergeClassNames(
        "flex size-8 shrink-0 items-center justify-center rounded-lg",
        shared ? "bg-accent/15 text-accent" : !style && "bg-text/8 text-text-dim",
        className,
      )}
    >
      {shared ? <Layers size={size} aria-hidden="true" /> : <AgentIcon agentId={agentId} size={size} />}
    </span>
  );
}
