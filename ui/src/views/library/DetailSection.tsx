import { type ReactNode, useId } from "react";
import { mergeClassNames } from "../../lib/mergeClassNames";
import { splitKicker } from "./libraryRules";

export type DetailSectionVariant = "default" | "lead" | "compact" | "operation";

const VARIANT: Record<DetailSectionVariant, string> = {
  default: "mt-6",
  lead: "mt-5 rounded-lg border border-text/10 bg-surface/70 p-4",
  compact: "mt-4",
  operation: "mt-6 border-t border-text/5 pt-5",
};

type DetailSectionProps = { title: string; variant?: DetailSectionVariant; action?: ReactNode; children?: ReactNode };

export function DetailSection({ title, variant = "default", action, children }: DetailSectionProps) {
  const headingId = useId();
  return (
    <section aria-labelledby={headingId} className={VARIANT[variant]}>
      <div className="mb-2 flex min-h-7 items-center justify-between gap-2">
        <h3
          id={headingId}
          className={mergeClassNames(
            "text-[11px] font-semibold tracking-wider text-text-faint uppercase",
            variant === "lead" && "text-xs text-text-dim",
          )}
        >
          {title}
        </h3>
        {action}
      </div>
      {children}
    </section>
  );
}

// A list entry, with a short label before its colon drawn as a kicker.
export function KickerText({ entry }: { entry: string }) {
  const split = splitKicker(entry);
  if (!split) return <>{entry}</>;
  return (
    <>
      <span className="mr-[0.4em] font-[680] text-text">{split.kicker}</span>
      {split.rest}
    </>
  );
}

export function DetailListSection({ title, items }: { title: string; items: readonly string[] }) {
  if (items.length === 0) return null;
  return (
    <DetailSection title={title}>
      <ul className="list-disc space-y-1.5 pl-5 text-sm leading-relaxed text-text-dim">
        {items.map((item, index) => (
          <li key={index}>
            <KickerText entry={item} />
          </li>
        ))}
      </ul>
    </DetailSection>
  );
}
