import { mergeClassNames } from "../lib/mergeClassNames";
import { AGENT_GLYPHS, CUSTOM_GLYPH } from "./agentGlyphs";

type AgentIconProps = { agentId: string; size?: number; className?: string };

export function AgentIcon({ agentId, size = 20, className }: AgentIconProps) {
  const glyph = (Object.hasOwn(AGENT_GLYPHS, agentId) && AGENT_GLYPHS[agentId]) || CUSTOM_GLYPH;
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="currentColor"
      aria-hidden="true"
      focusable="false"
      className={mergeClassNames("shrink-0", className)}
    >
      <path d={glyph.path} fillRule={glyph.evenOdd ? "evenodd" : undefined} clipRule={glyph.evenOdd ? "evenodd" : undefined} />
    </svg>
  );
}
