import type { ReactNode } from "react";

export const DRAG_REGION = { "data-dornavelt-drag-region": "" } as const;

export const primaryButton =
  "inline-flex items-center justify-center gap-2 rounded-lg bg-accent px-4 py-2 text-sm font-semibold text-bg hover:brightness-110 disabled:opacity-50";
export const secondaryButton =
  "inline-flex items-center justify-center gap-2 rounded-lg border border-text/15 px-4 py-2 text-sm text-text-dim hover:border-text/30 hover:text-text disabled:opacity-40";

// Kicker, heading and body of a screen: one block of text.
export function StepIntro({ kicker, title, body }: { kicker: string; title: string; body: string }) {
  return (
    <div className="onboarding-text">
      <p className="text-xs font-semibold tracking-[0.14em] text-accent uppercase">{kicker}</p>
      <h1 className="mt-3 text-3xl leading-tight font-semibold text-text">{title}</h1>
      <p className="mt-3 max-w-xl text-sm leading-relaxed text-text-dim">{body}</p>
    </div>
  );
}

// A row of buttons; the gaps between them drag the window like the page around them.
export function StepActions({ children }: { children: ReactNode }) {
  return (
    <div className="mt-6 flex flex-wrap items-center gap-3" {...DRAG_REGION}>
      {children}
    </div>
  );
}
