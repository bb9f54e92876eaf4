import { memo } from "react";
import { Check, ChevronRight, TriangleAlert } from "lucide-react";
import { useTranslation } from "react-i18next";
import type { MarketSkill } from "../../api/types";
import { ROW_STOP } from "../../components/VirtualList";
import { SkillMark } from "../../components/SkillMark";
import { mergeClassNames } from "../../lib/mergeClassNames";
import { formatCompactNumber } from "./format";

type MarketResultRowProps = { skill: MarketSkill; selected: boolean; onSelect: (skill: MarketSkill) => void };

export const MarketResultRow = memo(function MarketResultRow({ skill, selected, onSelect }: MarketResultRowProps) {
  const { t } = useTranslation();
  return (
    <button
      type="button"
      aria-pressed={selected}
      onClick={() => onSelect(skill)}
      data-testid="market-result"
      {...ROW_STOP}
      className={mergeClassNames(
        "flex w-full items-center gap-3 border-b border-text/8 px-4 py-3 text-left transition-colors",
        selected ? "bg-accent/9" : "hover:bg-text/4",
      )}
    >
      <div className="flex size-9 shrink-0 items-center justify-center rounded-lg bg-text/5">
        <SkillMark name={skill.name} size={22} />
      </div>
      <div className="min-w-0 flex-1">
        <div className="flex min-w-0 items-center gap-1.5">
          <span className="truncate text-sm font-semibold text-text">{skill.name}</span>
          {skill.local_status === "installed" && (
            <Check size={14} role="img" aria-label={t("market.installed")} className="shrink-0 text-success" />
          )}
          {skill.local_status === "name_conflict" && (
            <TriangleAlert size={14} role="img" aria-label={t("market.nameConflict")} className="shrink-0 text-warning" />
          )}
        </div>
        <p className="mt-0.5 line-clamp-2 text-xs text-text-dim">{skill.summary || t("market.noDescription")}</p>
        <div className="mt-1 flex min-w-0 items-center gap-1 text-[11px] text-text-faint">
          <span className="shrink-0">{skill.source}</span>
          <span aria-hidden="true">·</span>
          <span className="truncate">{skill.owner}</span>
          {skill.downloads > 0 && (
            <>
              <span aria-hidden="true">·</span>
              <span className="shrink-0" data-testid="market-downloads">{`${formatCompactNumber(skill.downloads)} ↓`}</span>
            </>
          )}
        </div>
      </div>
      <ChevronRight size={16} aria-hidden="true" className="shrink-0 text-text-faint" />
    </button>
  );
});
