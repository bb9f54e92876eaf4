import { Check, ChevronDown, ListPlus, Plus, RefreshCw } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { TargetRecord, TargetSuggestion } from "../../api/types";
import { mergeClassNames } from "../../lib/mergeClassNames";
import { TargetGlyph } from "./TargetGlyph";
import { openSuggestions, suggestionName } from "./targetRules";

export interface TargetSuggestionsPanelProps {
  suggestions: readonly TargetSuggestion[];
  targets: readonly TargetRecord[];
  onAccept: (suggestion: TargetSuggestion) => void;
  onRefresh: () => void;
  pending: boolean;
}

export function TargetSuggestionsPanel({ suggestions, targets, onAccept, onRefresh, pending }: TargetSuggestionsPanelProps) {
  const { t } = useTranslation();
  const [expanded, setExpanded] = useState(false);
  const open = openSuggestions(suggestions, targets);

  return (
    <section className="rounded-xl border border-text/10 bg-surface/50">
      <button
        type="button"
        aria-expanded={expanded}
        onClick={() => setExpanded((value) => !value)}
        className="flex w-full items-center gap-3 px-4 py-3 text-left"
      >
        <ListPlus size={18} aria-hidden="true" className="shrink-0 text-accent" />
        <span className="min-w-0 flex-1">
          <span className="flex items-center gap-2">
            <span className="text-sm font-semibold text-text">{t("settings.targets.suggestedTargets")}</span>
            {open.length > 0 && (
              <span data-testid="suggestion-count" className="rounded-full bg-accent/20 px-1.5 text-[11px] font-semibold text-accent">
                {open.length}
              </span>
            )}
          </span>
          <span className="block text-xs text-text-dim">{t("deployment.suggestionsDescription")}</span>
        </span>
        <ChevronDown size={16} aria-hidden="true" className={mergeClassNames("shrink-0 text-text-faint transition-transform", expanded && "rotate-180")} />
      </button>
      {expanded && (
        <div className="flex flex-col gap-1.5 px-4 pb-4">
          {open.length === 0 ? (
            <p className="flex items-center gap-2 py-2 text-sm text-text-dim">
              <Check size={15} aria-hidden="true" className="text-success" />
              {t("deployment.allConfigured")}
            </p>
          ) : (
            open.map((suggestion) => (
              <div
                key={`${suggestion.agent_id}\u0000${suggestion.path}`}
                data-testid="suggestion-row"
                className="flex items-center gap-3 rounded-lg border border-text/5 px-3 py-2"
              >
                <TargetGlyph agentId={suggestion.agent_id} path={suggestion.path} size={14} percent={10} className="size-7" />
                <div className="min-w-0 flex-1">
                  <div className="truncate text-sm text-text">{suggestionName(suggestion)}</div>
                  <code className="block truncate font-mono text-[11px] text-text-faint">{suggestion.path}</code>
                </div>
                <button
                  type="button"
                  disabled={pending}
                  onClick={() => onAccept(suggestion)}
                  className="inline-flex shrink-0 items-center gap-1 rounded-md border border-text/10 px-2 py-1 text-xs text-text hover:border-accent/50 disabled:opacity-50"
                >
                  <Plus size={13} aria-hidden="true" />
                  {t("deployment.addTarget")}
                </button>
              </div>
            ))
          )}
          <button
            type="button"
            disabled={pending}
            onClick={onRefresh}
            className="mt-1 inline-flex w-fit items-center gap-1.5 rounded-md px-2 py-1 text-xs text-text-dim hover:text-text disabled:opacity-50"
          >
            <RefreshCw size={13} aria-hidden="true" className={pending ? "animate-spin" : undefined} />
            {t("settings.targets.refreshSuggestions")}
          </button>
        </div>
      )}
    </section>
  );
}
