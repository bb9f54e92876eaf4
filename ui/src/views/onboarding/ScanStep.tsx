import { ArrowLeft, ArrowRight, Check, LoaderCircle, Radar, TriangleAlert } from "lucide-react";
import { useTranslation } from "react-i18next";
import type { ScanSource } from "../../api/types";
import { mergeClassNames } from "../../lib/mergeClassNames";
import { DRAG_REGION, primaryButton, secondaryButton, StepActions, StepIntro } from "./StepParts";

export interface ScanStepProps {
  sources: ScanSource[];
  scannedSources: ReadonlySet<string>;
  failedSources: ReadonlyMap<string, string>;
  activeSource: string | null;
  counts: ReadonlyMap<string, number>;
  scanning: boolean;
  scanned: boolean;
  // The last scan ended in an error: the alert shows it, and the way on stays open.
  failed: boolean;
  completing: boolean;
  newCount: number;
  onBack: () => void;
  onReview: () => void;
  onRescan: () => void;
  onContinueEmpty: () => void;
}

interface SourceRowProps {
  source: ScanSource;
  active: boolean;
  scanned: boolean;
  // The text of its scan's failure, when it failed.
  failure: string | undefined;
  count: number;
}

function SourceRow({ source, active, scanned, failure, count }: SourceRowProps) {
  const { t } = useTranslation();
  const failed = failure !== undefined;
  const status = !source.exists
    ? t("onboarding.scan.notFound")
    : active
      ? t("onboarding.scan.scanning")
      : failed
        ? t("onboarding.scan.failed")
        : scanned
          ? t("onboarding.scan.sourceCount", { count })
          : t("onboarding.scan.waiting");
  return (
    <li
      className={mergeClassNames(
        "onboarding-row flex items-center gap-3 rounded-lg border border-transparent px-3 py-2",
        !source.exists && "opacity-[0.52]",
        active && "border-accent/35 bg-accent/10",
      )}
      data-source-state={!source.exists ? "missing" : active ? "active" : failed ? "failed" : scanned ? "scanned" : "waiting"}
    >
      <span aria-hidden="true" className="flex size-4 shrink-0 items-center justify-center">
        {active ? (
          <Radar className="onboarding-pulse size-4 text-accent" />
        ) : failed ? (
          <TriangleAlert className="size-4 text-danger" />
        ) : source.exists && scanned ? (
          <Check className="size-4 text-success" />
        ) : (
          <span className="size-4 rounded-full border border-text/25" />
        )}
      </span>
      <span className="min-w-0 flex-1">
        <span className="block text-sm text-text">{source.label}</span>
        <span className="block truncate font-mono text-xs text-text-faint" title={source.path}>
          {source.path}
        </span>
        {failed && <span className="onboarding-source-error mt-0.5 block break-words text-xs text-danger">{failure}</span>}
      </span>
      <span className={mergeClassNames("shrink-0 text-xs", active ? "text-accent" : failed ? "text-danger" : "text-text-dim")}>
        {status}
      </span>
    </li>
  );
}

export function ScanStep(props: ScanStepProps) {
  const { t } = useTranslation();
  const { sources, scanning, scanned, failed, completing, newCount } = props;
  const ended = scanned || failed;
  return (
    <div className="w-full max-w-2xl" {...DRAG_REGION}>
      <StepIntro kicker={t("onboarding.scan.kicker")} title={t("onboarding.scan.title")} body={t("onboarding.scan.body")} />
      <div className="onboarding-text onboarding-list mt-6 rounded-xl border border-text/10 bg-surface/60 p-1.5">
        {sources.length === 0 && scanning ? (
          <p className="flex items-center gap-3 px-3 py-2 text-sm text-text-dim">
            <LoaderCircle aria-hidden="true" className="size-4 animate-spin text-accent" />
            {t("onboarding.scan.loadingSources")}
          </p>
        ) : (
          <ul>
            {sources.map((source) => (
              <SourceRow
                key={source.path}
                source={source}
                active={props.activeSource === source.path}
                scanned={props.scannedSources.has(source.path)}
                failure={props.failedSources.get(source.path)}
                count={props.counts.get(source.path) ?? 0}
              />
            ))}
          </ul>
        )}
      </div>
      <StepActions>
        {scanned && newCount > 0 ? (
          <button type="button" className={primaryButton} onClick={props.onReview}>
            {t("onboarding.scan.review", { count: newCount })}
            <ArrowRight aria-hidden="true" className="size-4" />
          </button>
        ) : ended && !scanning ? (
          <>
            <button type="button" className={secondaryButton} disabled={completing} onClick={props.onRescan}>
              {t("onboarding.scan.rescan")}
            </button>
            <button type="button" className={secondaryButton} disabled={completing} onClick={props.onContinueEmpty}>
              {completing && <LoaderCircle aria-hidden="true" className="size-4 animate-spin" />}
              {t("onboarding.scan.enterEmpty")}
            </button>
          </>
        ) : (
          <button type="button" className={primaryButton} disabled>
            <LoaderCircle aria-hidden="true" className="size-4 animate-spin" />
            {t("onboarding.scan.scanning")}
          </button>
        )}
        <button type="button" className={secondaryButton} disabled={scanning || completing} onClick={props.onBack}>
          <ArrowLeft aria-hidden="true" className="size-4" />
          {t("onboarding.back")}
        </button>
      </StepActions>
    </div>
  );
}
