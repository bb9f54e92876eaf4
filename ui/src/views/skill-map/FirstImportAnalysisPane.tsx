import { Check, LoaderCircle, RefreshCw, Sparkles, TriangleAlert } from "lucide-react";
import { useId } from "react";
import { useTranslation } from "react-i18next";
import { useVaultSkills } from "../../api/queries";
import type { SkillSummaryJobStatus } from "../../api/types";
import { useAppState } from "../../state/AppStateProvider";
import { firstImportProgress, summarisedCount } from "./firstImportProgress";
import "./skillMap.css";

export interface FirstImportAnalysisPaneProps {
  importedSkillIds: string[];
  status: SkillSummaryJobStatus | null;
  error: string | null;
  isRetrying: boolean;
  onRetry: () => void;
  onContinue: () => void;
}

// Progress of the summaries of the skills the onboarding imported, with a way on when the analysis stopped short.
export function FirstImportAnalysisPane(props: FirstImportAnalysisPaneProps) {
  const { importedSkillIds, status, error, isRetrying } = props;
  const { t } = useTranslation();
  const { selected } = useAppState();
  const skills = useVaultSkills().data ?? [];
  const headingId = useId();
  const progress = firstImportProgress(importedSkillIds, status, error, summarisedCount(importedSkillIds, skills));
  const byId = (id: string | null | undefined) => skills.find((skill) => skill.id === id);

  const selectedSkill =
    selected?.kind === "record" && importedSkillIds.includes(selected.item.id) ? byId(selected.item.id) : undefined;
  const selectedLine = !selectedSkill
    ? null
    : selectedSkill.id === status?.current_skill_id
      ? t("firstImportAnalysis.selectedAnalyzing")
      : selectedSkill.summary !== null
        ? t("firstImportAnalysis.selectedComplete")
        : t("firstImportAnalysis.selectedWaiting");

  const description = progress.partial
    ? t("firstImportAnalysis.partialDescription", { completed: progress.completed, failed: progress.failed })
    : progress.interrupted
      ? t("firstImportAnalysis.interruptedDescription", { completed: progress.completed, total: progress.total })
      : error !== null
        ? t("firstImportAnalysis.startError")
        : t("firstImportAnalysis.description");
  const current = byId(status?.current_skill_id);

  return (
    <section aria-labelledby={headingId} className="px-5 pb-8">
      {selectedSkill && (
        <div className="mb-6 rounded-xl border border-text/10 px-4 py-3">
          <h3 className="text-sm font-semibold text-text">{selectedSkill.name}</h3>
          <p className="mt-0.5 text-xs text-text-dim">{selectedLine}</p>
        </div>
      )}

      <div className="flex flex-col items-center pt-6 text-center">
        {progress.actionNeeded ? (
          <TriangleAlert aria-hidden="true" className="size-9 text-warning" />
        ) : (
          <span aria-hidden="true" className="relative flex size-16 items-center justify-center text-accent">
            <span className="first-import-ring" />
            <Sparkles className="size-6" />
          </span>
        )}
        <h2 id={headingId} className="mt-5 text-base font-semibold text-text">
          {progress.actionNeeded ? t("firstImportAnalysis.partialTitle") : t("firstImportAnalysis.title")}
        </h2>
        <p aria-live="polite" className="mt-2 max-w-sm text-xs leading-relaxed text-text-dim">
          {description}
        </p>
      </div>

      <div className="mt-7">
        <div className="flex items-baseline justify-between text-xs text-text-dim">
          <span>{t("firstImportAnalysis.progress", { completed: progress.completed, total: progress.total })}</span>
          <span>{progress.percent}%</span>
        </div>
        <div
          role="progressbar"
          aria-label={t("firstImportAnalysis.progressLabel")}
          aria-valuemin={0}
          aria-valuemax={progress.total}
          aria-valuenow={progress.completed}
          className="mt-2 flex h-1.5 overflow-hidden rounded-full bg-text/10"
        >
          <div className="h-full rounded-full bg-accent transition-[width]" style={{ width: `${progress.percent}%` }} />
          {progress.failedPercent > 0 && (
            <div data-failed-share className="h-full bg-danger/70 transition-[width]" style={{ width: `${progress.failedPercent}%` }} />
          )}
        </div>
      </div>

      {progress.actionNeeded ? (
        <div className="mt-7 flex flex-wrap justify-center gap-2.5">
          <button type="button" className="skill-map-button" disabled={isRetrying} onClick={props.onRetry}>
            {isRetrying ? (
              <LoaderCircle aria-hidden="true" className="size-3.5 animate-spin" />
            ) : (
              <RefreshCw aria-hidden="true" className="size-3.5" />
            )}
            {isRetrying ? t("firstImportAnalysis.retrying") : t("firstImportAnalysis.retry")}
          </button>
          <button type="button" className="skill-map-button skill-map-button-quiet" onClick={props.onContinue}>
            <Check aria-hidden="true" className="size-3.5" />
            {t("firstImportAnalysis.continue")}
          </button>
        </div>
      ) : (
        <p className="mt-6 flex items-center justify-center gap-2 text-xs text-text-dim">
          <LoaderCircle aria-hidden="true" className="size-3.5 animate-spin text-accent" />
          {current ? t("firstImportAnalysis.current", { name: current.name }) : t("firstImportAnalysis.preparing")}
        </p>
      )}
    </section>
  );
}
