import { ChevronRight, type LucideIcon } from "lucide-react";
import type { ReactNode } from "react";
import { mergeClassNames } from "../../lib/mergeClassNames";

export function SourceTab({ active, onClick, icon: Icon, children }: { active: boolean; onClick: () => void; icon: LucideIcon; children: ReactNode }) {
  return (
    <button
      type="button"
      role="tab"
      aria-selected={active}
      onClick={onClick}
      className={mergeClassNames(
        "inline-flex items-center gap-2 rounded-lg px-3 py-1.5 text-sm text-text-dim transition-colors hover:text-text",
        active && "bg-accent/15 text-text",
      )}
    >
      <Icon size={15} aria-hidden="true" className={active ? "text-accent" : undefined} />
      {children}
    </button>
  );
}

export function OptionCard({
  icon: Icon,
  title,
  description,
  action,
  onAction,
  disabled = false,
}: {
  icon: LucideIcon;
  title: string;
  description: string;
  action: string;
  onAction?: () => void;
  disabled?: boolean;
}) {
  return (
    <div className="flex max-w-[672px] items-start gap-4 rounded-xl border border-text/10 bg-surface/60 p-5">
      <div className="flex size-11 shrink-0 items-center justify-center rounded-xl bg-accent/15 text-accent">
        <Icon size={20} aria-hidden="true" />
      </div>
      <div className="min-w-0 flex-1">
        <h2 className="text-base font-semibold text-text">{title}</h2>
        <p className="mt-1 text-sm text-text-dim">{description}</p>
        <button
          type="button"
          onClick={onAction}
          disabled={disabled}
          className="mt-4 inline-flex items-center gap-1.5 rounded-lg bg-accent px-3 py-1.5 text-sm font-medium text-bg disabled:cursor-not-allowed disabled:opacity-45"
        >
          {action}
          <ChevronRight size={15} aria-hidden="true" />
        </button>
      </div>
    </div>
  );
}

export function NoticeBanner({ icon: Icon, tone, children }: { icon: LucideIcon; tone: "danger" | "warning"; children: ReactNode }) {
  const danger = tone === "danger";
  return (
    <div
      data-tone={tone}
      className={mergeClassNames(
        "flex items-start gap-2.5 rounded-lg border px-3 py-2.5 text-sm",
        danger ? "border-danger/35 bg-danger/10 text-danger" : "border-warning/35 bg-warning/10 text-warning",
      )}
    >
      <Icon size={16} aria-hidden="true" className="mt-0.5 shrink-0" />
      <div className="min-w-0 flex-1 break-words">{children}</div>
    </div>
  );
}

export function InfoChip({ icon: Icon, label, tone }: { icon?: LucideIcon; label: string; tone: "success" | "neutral" }) {
  return (
    <span
      data-tone={tone}
      className={mergeClassNames(
        "inline-flex max-w-full items-center gap-1 rounded-full border px-2 py-0.5 text-xs",
        tone === "success" ? "border-success/30 bg-success/10 text-success" : "border-text/10 bg-text/5 text-text-dim",
      )}
    >
      {Icon && <Icon size={12} aria-hidden="true" className="shrink-0" />}
      <span className="truncate">{label}</span>
    </span>
  );
}

export function StatTile({ label, value }: { label: string; value: string }) {
  return (
    <div className="min-w-0 rounded-lg border border-text/10 px-3 py-2">
      <div className="text-[11px] text-text-faint">{label}</div>
      <div className="truncate text-sm font-medium text-text">{value}</div>
    </div>
  );
}
