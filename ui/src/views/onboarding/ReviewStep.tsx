import { ArrowLeft, ArrowRight, Check, Database, FolderSearch, Layers, LoaderCircle } from "lucide-react";
import { memo, useMemo } from "react";
import { useTranslation } from "react-i18next";
import type { SkillCandidate } from "../../api/types";
import { ROW_STOP, VirtualList } from "../../components/VirtualList";
import { mergeClassNames } from "../../lib/mergeClassNames";
import { DRAG_REGION, primaryButton, secondaryButton, StepActions, StepIntro } from "./StepParts";

export interface ReviewStepProps {
  candidates: SkillCandidate[];
  selectedPaths: ReadonlySet<string>;
  selectedCount: number;
  processedPaths: ReadonlySet<string>;
  activeImport: string | null;
  importedCount: number | null;
  importing: boolean;
  completing: boolean;
  onToggle: (path: string) => void;
  onImport: () => void;
  onBack: () => void;
  onComplete: () => void;
}

type CandidateRowProps = {
  candidate: SkillCandidate;
  selected: boolean;
  active: boolean;
  processed: boolean;
  importing: boolean;
  onToggle: (path: string) => void;
};

const CandidateRow = memo(function CandidateRow({ candidate, selected, active, processed, importing, onToggle }: CandidateRowProps) {
  return (
    <div className="pb-0.5">
      <label
        className={mergeClassNames(
          "onboarding-row flex cursor-pointer items-center gap-3 rounded-lg border border-transparent px-3 py-2 hover:bg-text/5",
          active && "border-accent/35 bg-accent/10",
          processed && !active && "opacity-[0.72]",
        )}
      >
        <input
          type="checkbox"
          className="size-4 shrink-0 accent-[var(--color-accent)]"
          checked={selected}
          disabled={importing}
          onChange={() => onToggle(candidate.path)}
          {...ROW_STOP}
        />
        <span className="min-w-0 flex-1">
          <span className="block truncate text-sm text-text">{candidate.name}</span>
          <span className="block truncate text-xs text-text-dim">{candidate.description}</span>
          <span className="block truncate font-mono text-xs text-text-faint" title={candidate.path}>
            {candidate.path}
          </span>
        </span>
        <span aria-hidden="true" className="flex size-4 shrink-0 items-center justify-center">
          {active ? (
            <LoaderCircle className="size-4 animate-spin text-accent" />
          ) : processed ? (
            <Check className="size-4 text-success" />
          ) : null}
        </span>
      </label>
    </div>
  );
});

// A row's height with the gap below it; rendered rows are measured.
const CANDIDATE_ROW_HEIGHT = 72;

const candidateKey = (candidate: SkillCandidate) => candidate.path;

function CompleteScreen({ count, completing, onComplete }: { count: number; completing: boolean; onComplete: () => void }) {
  const { t } = useTranslation();
  return (
    <div className="flex w-full max-w-xl flex-col items-center text-center" {...DRAG_REGION}>
      <div
        aria-hidden="true"
        className="flex size-[62px] items-center justify-center rounded-2xl border border-success/40 bg-success/10 text-success"
      >
        <Check className="size-7" />
      </div>
      <div className="mt-6 flex flex-col items-center" {...DRAG_REGION}>
        <StepIntro
          kicker={t("onboarding.complete.kicker")}
          title={t("onboarding.complete.title", { count })}
          body={t("onboarding.complete.body")}
        />
      </div>
      <div className="onboarding-text mt-5 flex gap-6 text-sm text-text-dim">
        <span className="flex items-center gap-2">
          <Database aria-hidden="true" className="size-4 text-accent" />
          {t("onboarding.complete.vault")}
        </span>
        <span className="flex items-center gap-2">
          <Layers aria-hidden="true" className="size-4 text-accent" />
          {t("onboarding.complete.loadouts")}
        </span>
      </div>
      <StepActions>
        <button type="button" className={primaryButton} disabled={completing} onClick={onComplete}>
          {completing && <LoaderCircle aria-hidden="true" className="size-4 animate-spin" />}
          {t("onboarding.complete.enterLibrary")}
          {!completing && <ArrowRight aria-hidden="true" className="size-4" />}
        </button>
      </StepActions>
    </div>
  );
}

export function ReviewStep(props: ReviewStepProps) {
  const { t } = useTranslation();
  const { candidates, importing, activeImport } = props;
  const activeIndex = useMemo(
    () => (activeImport === null ? -1 : candidates.findIndex((candidate) => candidate.path === activeImport)),
    [candidates, activeImport],
  );
  if (props.importedCount !== null) {
    return <CompleteScreen count={props.importedCount} completing={props.completing} onComplete={props.onComplete} />;
  }
  return (
    <div className="w-full max-w-2xl" {...DRAG_REGION}>
      <StepIntro
        kicker={t("onboarding.review.kicker")}
        title={t("onboarding.review.title", { count: candidates.length })}
        body={t("onboarding.review.body")}
      />
      {candidates.length === 0 ? (
        <p className="onboarding-text mt-6 flex items-center gap-3 rounded-xl border border-dashed border-text/20 px-4 py-6 text-sm text-text-dim">
          <FolderSearch aria-hidden="true" className="size-5 text-text-faint" />
          {t("onboarding.review.empty")}
        </p>
      ) : (
        <VirtualList
          as="ul"
          items={candidates}
          itemKey={candidateKey}
          estimateSize={CANDIDATE_ROW_HEIGHT}
          activeIndex={activeIndex}
          className="onboarding-text onboarding-list mt-6 rounded-xl border border-text/10 bg-surface/60 p-1.5"
          renderItem={(candidate) => (
            <CandidateRow
              candidate={candidate}
              selected={props.selectedPaths.has(candidate.path)}
              active={candidate.path === activeImport}
              processed={props.processedPaths.has(candidate.path)}
              importing={importing}
              onToggle={props.onToggle}
            />
          )}
        />
      )}
      {(importing || props.processedPaths.size > 0) && (
        <p role="status" className="onboarding-text mt-3 text-xs text-text-dim">
          {t("onboarding.review.importProgress", { completed: props.processedPaths.size, total: props.selectedCount })}
        </p>
      )}
      <StepActions>
        {candidates.length > 0 && (
          <button
            type="button"
            className={primaryButton}
            disabled={importing || props.selectedCount === 0}
            onClick={props.onImport}
          >
            {importing ? (
              <LoaderCircle aria-hidden="true" className="size-4 animate-spin" />
            ) : (
              <Database aria-hidden="true" className="size-4" />
            )}
            {t("onboarding.review.import", { count: props.selectedCount })}
          </button>
        )}
        <button type="button" className={secondaryButton} disabled={importing} onClick={props.onBack}>
          <ArrowLeft aria-hidden="true" className="size-4" />
          {t("onboarding.back")}
        </button>
      </StepActions>
    </div>
  );
}
