import { FolderSearch, LoaderCircle, Plus } from "lucide-react";
import { memo, useCallback, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { useImportActions } from "../../api/actions/useImportActions";
import { useDefaultScanSources } from "../../api/queries";
import { useLocale } from "../../i18n/useLocale";
import { errorText } from "../../api/runtime";
import type { SkillCandidate } from "../../api/types";
import { ROW_STOP, VirtualList } from "../../components/VirtualList";
import { mergeClassNames } from "../../lib/mergeClassNames";
import { useAppState } from "../../state/AppStateProvider";
import { failedImports, importPlans, initialPlans, type PlanAction } from "./importPlans";

const STATUS_BADGE: Record<string, { key: "settings.import.new" | "settings.import.exists" | "settings.import.conflict"; className: string }> = {
  new: { key: "settings.import.new", className: "bg-success/15 text-success" },
  already_imported: { key: "settings.import.exists", className: "bg-text/8 text-text-dim" },
  conflict: { key: "settings.import.conflict", className: "bg-warning/15 text-warning" },
};
const OTHER_BADGE = { key: "settings.import.conflict", className: "bg-text/8 text-text-dim" } as const;

// A row's height with the gap below it; rendered rows are measured.
const CANDIDATE_ROW_HEIGHT = 58;
const candidateKey = (candidate: SkillCandidate) => candidate.path;

type CandidateRowProps = { candidate: SkillCandidate; ticked: boolean; onToggle: (path: string) => void };

const CandidateRow = memo(function CandidateRow({ candidate, ticked, onToggle }: CandidateRowProps) {
  const { t } = useTranslation();
  const badge = STATUS_BADGE[candidate.status] ?? OTHER_BADGE;
  return (
    <div data-testid="import-candidate" className="pb-1">
      <label
        className={mergeClassNames(
          "flex items-center gap-3 rounded-lg border border-text/5 px-3 py-2",
          ticked && "border-accent/25 bg-accent/8",
        )}
      >
        <input
          type="checkbox"
          checked={ticked}
          onChange={() => onToggle(candidate.path)}
          className="size-4 accent-[var(--color-accent)]"
          {...ROW_STOP}
        />
        <span className="min-w-0 flex-1">
          <span className="block truncate text-sm text-text">{candidate.name}</span>
          <span className="block truncate text-xs text-text-dim">{candidate.description}</span>
        </span>
        <span className={mergeClassNames("shrink-0 rounded-full px-2 py-0.5 text-[11px]", badge.className)}>{t(badge.key)}</span>
      </label>
    </div>
  );
});

export function ImportSkillsTab() {
  const { t } = useTranslation();
  const locale = useLocale();
  const { notify, notifyError } = useAppState();
  const sources = useDefaultScanSources();
  const actions = useImportActions();
  const [candidates, setCandidates] = useState<SkillCandidate[]>([]);
  const [plans, setPlans] = useState<ReadonlyMap<string, PlanAction>>(new Map());
  const [scanned, setScanned] = useState(false);
  const toImport = useMemo(() => importPlans(candidates, plans), [candidates, plans]);

  const scan = async () => {
    try {
      const { candidates: found } = await actions.scanDefaultSources();
      setCandidates(found);
      setPlans(initialPlans(found));
      setScanned(true);
      notify(t("settings.import.foundCount", { count: found.length }));
    } catch (reason) {
      notifyError(errorText(reason));
    }
  };

  const runImport = async () => {
    if (toImport.length === 0) return;
    try {
      const { results } = await actions.importSkills(toImport);
      notify(t("settings.import.importedCount", { count: results.filter((result) => result.status === "imported").length }));
      const failed = failedImports(results, candidates);
      if (failed) {
        const skills = new Intl.ListFormat(locale, { type: "conjunction" }).format(failed.names);
        notifyError(t("settings.import.importFailed", { skills, message: failed.message }));
      }
      setCandidates([]);
      setPlans(new Map());
      setScanned(false);
    } catch (reason) {
      notifyError(errorText(reason));
    }
  };

  const toggle = useCallback(
    (path: string) => setPlans((current) => new Map(current).set(path, current.get(path) === "import" ? "skip" : "import")),
    [],
  );

  return (
    <div className="flex flex-col gap-5">
      <p className="text-sm text-text-dim">{t("settings.import.description")}</p>

      {sources.data && (
        <div>
          <h3 className="text-xs font-semibold tracking-wider text-text-faint uppercase">{t("settings.import.scanSources")}</h3>
          <ul className="mt-2 flex flex-col gap-1">
            {sources.data.map((source) => (
              <li
                key={source.path}
                data-testid="scan-source"
                className={mergeClassNames("flex items-center gap-2 text-sm", !source.exists && "opacity-50")}
              >
                <FolderSearch size={14} aria-hidden="true" className="shrink-0 text-text-faint" />
                <code className="min-w-0 flex-1 truncate font-mono text-xs text-text-dim">{source.path}</code>
                <span className={source.exists ? "text-xs text-success" : "text-xs text-text-faint"}>
                  {source.exists ? t("settings.import.found") : t("settings.import.notFound")}
                </span>
              </li>
            ))}
          </ul>
        </div>
      )}

      <button
        type="button"
        onClick={() => void scan()}
        disabled={actions.isPending}
        className="inline-flex w-fit items-center gap-1.5 rounded-lg bg-accent px-3 py-1.5 text-sm font-medium text-bg disabled:opacity-60"
      >
        {actions.isPending ? <LoaderCircle size={15} aria-hidden="true" className="animate-spin" /> : <FolderSearch size={15} aria-hidden="true" />}
        {t("settings.import.scanButton")}
      </button>

      {scanned && candidates.length === 0 && <p className="text-sm text-text-dim">{t("settings.import.noNewSkills")}</p>}

      {candidates.length > 0 && (
        <div>
          <h3 className="text-sm font-semibold text-text">{t("settings.import.foundCount", { count: candidates.length })}</h3>
          <VirtualList
            as="ul"
            items={candidates}
            itemKey={candidateKey}
            estimateSize={CANDIDATE_ROW_HEIGHT}
            className="mt-2 max-h-[20rem]"
            renderItem={(candidate) => (
              <CandidateRow candidate={candidate} ticked={plans.get(candidate.path) === "import"} onToggle={toggle} />
            )}
          />
          {toImport.length > 0 && (
            <button
              type="button"
              onClick={() => void runImport()}
              disabled={actions.isPending}
              className="mt-3 inline-flex items-center gap-1.5 rounded-lg bg-accent px-3 py-1.5 text-sm font-medium text-bg disabled:opacity-60"
            >
              {actions.isPending ? <LoaderCircle size={15} aria-hidden="true" className="animate-spin" /> : <Plus size={15} aria-hidden="true" />}
              {t("settings.import.importButton", { count: toImport.length })}
            </button>
          )}
        </div>
      )}
    </div>
  );
}
