import type { ReactNode } from "react";
import { mergeClassNames } from "../../lib/mergeClassNames";

// One of a setting's choices; the current one in accent colours.
export function ChoiceButton({ active, onClick, children }: { active: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      aria-pressed={active}
      onClick={onClick}
      className={mergeClassNames(
        "inline-flex items-center justify-center gap-2 rounded-lg border px-4 py-2.5 text-sm transition-colors",
        active ? "border-accent/50 bg-accent/15 text-accent" : "border-text/10 text-text-dim hover:text-text",
      )}
    >
      {children}
    </button>
  );
}
