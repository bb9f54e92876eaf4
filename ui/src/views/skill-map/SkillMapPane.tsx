import { ArrowLeft, LoaderCircle, Map as MapIcon, RefreshCw, Sparkles } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useSkillMap, useVaultSkills } from "../../api/queries";
import { groupSkillMap, type GroupedCategory } from "../../components/groupSkillMap";
import { useLocale } from "../../i18n/useLocale";
import { removeStored, storageKeys } from "../../state/storage";
import { skillMapBody } from "./skillMapBody";
import { useSkillMapAnalysis } from "./useSkillMapAnalysis";
import "./skillMap.css";

export interface SkillMapPaneProps {
  onBack: () => void;
}

// Where the detail column was scrolled when the pane last closed; every opening during the page's life returns there.
let rememberedScrollTop = 0;

const NO_SKILLS: never[] = [];

function useRememberedScroll() {
  const root = useRef<HTMLDivElement>(null);
  // A layout effect, so that closing reads the offset before the next pane's content replaces this one's.
  useLayoutEffect(() => {
    const detail = root.current?.closest<HTMLElement>(".app-detail") ?? null;
    const frame = requestAnimationFrame(() => {
      if (detail) detail.scrollTop = rememberedScrollTop;
    });
    return () => {
      cancelAnimationFrame(frame);
      if (detail) rememberedScrollTop = detail.scrollTop;
    };
  }, []);
  return root;
}

function CategorySection({ category }: { category: GroupedCategory }) {
  const { t } = useTranslation();
  return (
    <section className="skill-map-section" aria-label={category.label}>
      <h3 className="text-sm font-semibold text-text">
        {category.label} <span className="font-normal text-text-faint">{t("skillMap.categoryCount", { count: category.skills.length })}</span>
      </h3>
      {category.description !== "" && <p className="mt-1 text-xs leading-relaxed text-text-dim">{category.description}</p>}
      <ul className="mt-2.5 flex flex-wrap gap-1.5">
        {category.skills.map(({ skill }) => (
          <li key={skill.id} className="rounded-md border border-text/10 bg-text/5 px-2 py-1 text-xs text-text">
            {skill.name}
          </li>
        ))}
      </ul>
    </section>
  );
}

function Skeleton() {
  const { t } = useTranslation();
  return (
    <div role="status" aria-label={t("detail.analyzingMap")} aria-busy="true" className="space-y-3">
      {[0, 1, 2].map((index) => (
        <div key={index} aria-hidden="true" className="skill-map-section animate-pulse space-y-2.5">
          <div className="h-3.5 w-1/3 rounded bg-text/10" />
          <div className="h-2.5 w-2/3 rounded bg-text/10" />
          <div className="h-6 w-full rounded bg-text/5" />
          <div className="h-6 w-1/2 rounded bg-text/5" />
        </div>
      ))}
    </div>
  );
}

function EmptyState({ title, description, action }: { title: string; description: string; action?: { label: string; run: () => void } }) {
  return (
    <div className="flex flex-col items-center px-6 py-12 text-center">
      <MapIcon aria-hidden="true" className="size-8 text-text-faint" />
      <p className="mt-4 text-sm font-semibold text-text">{title}</p>
      <p className="mt-1.5 max-w-xs text-xs leading-relaxed text-text-dim">{description}</p>
      {action && (
        <button type="button" className="skill-map-button mt-5" onClick={action.run}>
          {action.label}
        </button>
      )}
    </div>
  );
}

// The Skill Map pane: the library grouped by the categories of the latest analysis, which it runs by itself once
// per opening when there is none.
export function SkillMapPane({ onBack }: SkillMapPaneProps) {
  const { t } = useTranslation();
  const locale = useLocale();
  const skillsQuery = useVaultSkills();
  const mapQuery = useSkillMap();
  const { running, analyze } = useSkillMapAnalysis();
  const [error, setError] = useState<string | null>(null);
  const automaticRunDone = useRef(false);
  const root = useRememberedScroll();

  // A failed read counts as an empty library, a failed map read as no map.
  const skills = skillsQuery.data ?? NO_SKILLS;
  const analysis = mapQuery.data ?? null;
  const groups = useMemo(() => groupSkillMap(analysis, skills, locale), [analysis, skills, locale]);
  const loading = skillsQuery.isPending || mapQuery.isPending;

  useEffect(() => removeStored(storageKeys.legacySkillMapReport), []);

  const run = useCallback(async () => {
    if (skills.length === 0 || running) return;
    setError(null);
    if (!(await analyze())) setError(t("skillMap.updateError"));
  }, [analyze, running, skills.length, t]);

  useEffect(() => {
    if (automaticRunDone.current || loading || analysis !== null || skills.length === 0) return;
    automaticRunDone.current = true;
    // An analysis the page already runs serves as this opening's own.
    if (!running) void run();
  }, [loading, analysis, skills.length, running, run]);

  const body = skillMapBody({
    loading,
    analysis,
    analysing: running,
    skillCount: skills.length,
    categoryCount: groups.categories.length,
  });

  return (
    <div ref={root} className="skill-map-pane px-5 pb-8">
      <header className="flex items-start gap-3">
        <button type="button" className="skill-map-back" onClick={onBack} aria-label={t("detail.back")} title={t("detail.back")}>
          <ArrowLeft aria-hidden="true" className="size-4" />
        </button>
        <div className="min-w-0 flex-1">
          <h2 className="text-base font-semibold text-text">{t("detail.skillMapTitle")}</h2>
          <p className="text-xs text-text-dim">
            {t("skillMap.summary", { skills: groups.totalSkills, categories: groups.categories.length })}
          </p>
        </div>
        <button
          type="button"
          className="skill-map-button"
          disabled={running || skills.length === 0}
          onClick={() => void run()}
        >
          {running ? (
            <LoaderCircle aria-hidden="true" className="size-3.5 animate-spin" />
          ) : (
            analysis === null && <RefreshCw aria-hidden="true" className="size-3.5" />
          )}
          {analysis === null ? t("detail.analyzeLibrary") : t("skillMap.updateAction")}
        </button>
      </header>

      <div className="mt-5 space-y-3">
        {analysis !== null && groups.pendingSkills.length > 0 && (
          <div role="status" className="skill-map-notice skill-map-notice-warning">
            <Sparkles aria-hidden="true" className="mt-0.5 size-4 shrink-0" />
            <div>
              <p className="text-sm">{t("skillMap.pendingSkills", { count: groups.pendingSkills.length })}</p>
              <p className="text-xs opacity-80">{t("skillMap.pendingSkillsHint")}</p>
            </div>
          </div>
        )}
        {error !== null && (
          <div role="alert" className="skill-map-notice skill-map-notice-danger">
            <p className="flex-1 text-sm">{error}</p>
            <button type="button" className="skill-map-button" onClick={() => void run()} disabled={running}>
              {t("skillMap.retry")}
            </button>
          </div>
        )}

        {body === "skeleton" && <Skeleton />}
        {body === "categories" && groups.categories.map((category, index) => <CategorySection key={`${index}:${category.id}`} category={category} />)}
        {body === "emptyLibrary" && (
          <EmptyState title={t("skillMap.emptyTitle")} description={t("skillMap.emptyDescription")} />
        )}
        {body === "noMap" && (
          <EmptyState
            title={t("skillMap.noMapTitle")}
            description={t("skillMap.noMapDescription")}
            action={{ label: t("detail.analyzeLibrary"), run: () => void run() }}
          />
        )}
        {body === "noCurrentCategories" && (
          <EmptyState
            title={t("skillMap.noCurrentCategories")}
            description={t("skillMap.noCurrentCategoriesHint")}
            action={{ label: t("detail.updateCategories"), run: () => void run() }}
          />
        )}
      </div>
    </div>
  );
}
