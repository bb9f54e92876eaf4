import { useMemo } from "react";
import { mergeClassNames } from "../lib/mergeClassNames";
import { skillMark } from "./skillMark";
import "./skillMark.css";

type SkillMarkProps = { name: string; size?: number; className?: string };

// The skill's decorative glyph; its colours come from the stylesheet by palette and theme.
export function SkillMark({ name, size = 28, className }: SkillMarkProps) {
  const mark = useMemo(() => skillMark(name), [name]);
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 28 28"
      aria-hidden="true"
      focusable="false"
      className={mergeClassNames("skill-mark shrink-0", className)}
      data-palette={mark.paletteIndex}
    >
      {mark.cells.map((cell) => (
        <rect
          key={`${cell.x}:${cell.y}`}
          x={2 + 5 * cell.x}
          y={2 + 5 * cell.y}
          width={4}
          height={4}
          rx={0.65}
          className={cell.tone === "secondary" ? "skill-mark-secondary" : "skill-mark-primary"}
        />
      ))}
    </svg>
  );
}
