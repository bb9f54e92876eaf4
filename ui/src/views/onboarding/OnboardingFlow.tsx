import { useMemo } from "react";
import type { Locale } from "../../api/types";
import { countBySource } from "./candidates";
import { useImportProgress } from "./importProgress";
import "./onboarding.css";
import { ReviewStep } from "./ReviewStep";
import { ScanStep } from "./ScanStep";
import { DRAG_REGION } from "./StepParts";
import { type OnboardingStep, useOnboarding } from "./useOnboarding";
import { WelcomeStep } from "./WelcomeStep";

export interface OnboardingFlowProps {
  locale: Locale;
  onComplete: (importedSkillIds: string[]) => void | Promise<void>;
}

const STEPS: OnboardingStep[] = ["welcome", "scan", "review"];

// The first-run onboarding: welcome, scan, review and the collected Vault. The page drags the window everywhere but
// over its text and controls, since the window has no decorations meanwhile.
export function OnboardingFlow({ locale, onComplete }: OnboardingFlowProps) {
  const { state, progress, scan, importSelected, complete, toggle, goTo } = useOnboarding(locale, onComplete);
  const { processed, active } = useImportProgress(progress);
  const counts = useMemo(() => countBySource(state.candidates), [state.candidates]);
  const selectedCount = state.candidates.filter((candidate) => state.selectedPaths.has(candidate.path)).length;
  const reached = STEPS.indexOf(state.step);

  return (
    <div className="onboarding-page" {...DRAG_REGION}>
      <div className="onboarding-dots" aria-hidden="true" {...DRAG_REGION}>
        {STEPS.map((step, index) => (
          <span key={step} className="onboarding-dot" data-lit={index <= reached} {...DRAG_REGION} />
        ))}
      </div>
      {state.error !== null && (
        <div className="onboarding-alert" role="alert">
          {state.error}
        </div>
      )}
      <div className="flex flex-1 items-center justify-center px-16 py-20" {...DRAG_REGION}>
        {state.step === "welcome" && <WelcomeStep onStart={() => void scan()} />}
        {state.step === "scan" && (
          <ScanStep
            sources={state.sources}
            scannedSources={state.scannedSources}
            failedSources={state.failedSources}
            activeSource={state.activeSource}
            counts={counts}
            scanning={state.scanning}
            scanned={state.scanned}
            failed={!state.scanning && !state.scanned && state.error !== null}
            completing={state.completing}
            newCount={state.candidates.length}
            onBack={() => goTo("welcome")}
            onReview={() => goTo("review")}
            onRescan={() => void scan()}
            onContinueEmpty={() => void complete()}
          />
        )}
        {state.step === "review" && (
          <ReviewStep
            candidates={state.candidates}
            selectedPaths={state.selectedPaths}
            selectedCount={selectedCount}
            processedPaths={processed}
            activeImport={active}
            importedCount={state.importedCount}
            importing={state.importing}
            completing={state.completing}
            onToggle={toggle}
            onImport={() => void importSelected()}
            onBack={() => goTo("scan")}
            onComplete={() => void complete()}
          />
        )}
      </div>
    </div>
  );
}
