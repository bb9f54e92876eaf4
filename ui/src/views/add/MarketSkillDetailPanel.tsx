import { Check, ChevronRight, CircleAlert, Download, KeyRound, LoaderCircle, ShieldCheck, TriangleAlert } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { errorText } from "../../api/runtime";
import type { MarketInstallResult, MarketSkill, MarketSkillDetail } from "../../api/types";
import { MarkdownView } from "../../components/markdown/MarkdownView";
import { useLocale } from "../../i18n/useLocale";
import { mergeClassNames } from "../../lib/mergeClassNames";
import { formatCompactNumber, formatShortDate } from "./format";
import { InfoChip, NoticeBanner, StatTile } from "./MarketPieces";

export interface MarketSkillDetailPanelProps {
  skill: MarketSkill;
  detail: MarketSkillDetail | undefined;
  isLoading: boolean;
  error: unknown;
  isInstalling: boolean;
  // The install result of this very listing, if it was installed in this visit.
  installResult: MarketInstallResult | null;
  onRetry: () => void;
  onInstall: () => void;
  onOpenInstalled: () => void;
}

export function MarketSkillDetailPanel({
  skill,
  detail,
  isLoading,
  error,
  isInstalling,
  installResult,
  onRetry,
  onInstall,
  onOpenInstalled,
}: MarketSkillDetailPanelProps) {
  const { t } = useTranslation();
  const language = useLocale();
  const [documentOpen, setDocumentOpen] = useState(false);
  const shown = detail?.skill ?? skill;
  const installed = shown.local_status === "installed" || installResult !== null;
  const conflict = shown.local_status === "name_conflict";
  const failed = error !== null && error !== undefined;
  const clean = shown.security_status === "clean";

  return (
    <div className="flex min-w-0 flex-col gap-4 p-5" data-testid="market-detail">
      <div className="flex items-start gap-3">
        <div className="min-w-0 flex-1">
          <div className="flex min-w-0 flex-wrap items-center gap-2">
            <h2 className="truncate text-lg font-semibold text-text">{shown.name}</h2>
            {shown.official && <InfoChip icon={ShieldCheck} label={t("market.official")} tone="success" />}
            {shown.requires_api_key && <InfoChip icon={KeyRound} label={t("market.apiKey")} tone="neutral" />}
          </div>
          <div className="mt-0.5 truncate text-xs text-text-faint">
            {shown.owner}
            {" / "}
            {shown.slug}
          </div>
        </div>
        {installed ? (
          <button
            type="button"
            onClick={onOpenInstalled}
            className="inline-flex shrink-0 items-center gap-1.5 rounded-lg border border-success/35 bg-success/15 px-3 py-1.5 text-sm font-medium text-success"
          >
            <Check size={15} aria-hidden="true" />
            {t("market.viewAndDeploy")}
          </button>
        ) : (
          <button
            type="button"
            onClick={onInstall}
            disabled={isLoading || isInstalling || conflict || failed}
            className="inline-flex shrink-0 items-center gap-1.5 rounded-lg bg-accent px-3 py-1.5 text-sm font-medium text-bg disabled:cursor-not-allowed disabled:opacity-45"
          >
            {isInstalling ? (
              <LoaderCircle size={15} aria-hidden="true" className="animate-spin" />
            ) : (
              <Download size={15} aria-hidden="true" />
            )}
            {isInstalling ? t("market.installing") : t("market.addToLibrary")}
          </button>
        )}
      </div>

      <p className="text-sm text-text-dim">{shown.summary || t("market.noDescription")}</p>

      {conflict && (
        <NoticeBanner icon={TriangleAlert} tone="warning">
          {t("market.nameConflictDescription", { slug: shown.slug })}
        </NoticeBanner>
      )}

      <div className="grid grid-cols-4 gap-2">
        <StatTile label={t("market.version")} value={shown.version || "—"} />
        <StatTile label={t("market.downloads")} value={formatCompactNumber(shown.downloads)} />
        <StatTile label={t("market.stars")} value={formatCompactNumber(shown.stars)} />
        <StatTile label={t("market.updated")} value={formatShortDate(shown.updated_at, language)} />
      </div>

      <div className="flex flex-wrap gap-1.5">
        <InfoChip
          icon={clean ? ShieldCheck : TriangleAlert}
          label={t("market.securityLabel", { status: shown.security_status || t("market.unknown") })}
          tone={clean ? "success" : "neutral"}
        />
        {detail?.license && <InfoChip label={t("market.licenseLabel", { license: detail.license })} tone="neutral" />}
        {detail?.topics.map((topic, index) => <InfoChip key={`${index}:${topic}`} label={topic} tone="neutral" />)}
      </div>

      {isLoading && (
        <div className="flex items-center gap-2 text-sm text-text-dim">
          <LoaderCircle size={15} aria-hidden="true" className="animate-spin text-accent" />
          {t("market.loadingDetails")}
        </div>
      )}

      {failed && (
        <NoticeBanner icon={CircleAlert} tone="danger">
          <span>{errorText(error)}</span>{" "}
          <button type="button" onClick={onRetry} className="font-medium underline underline-offset-2">
            {t("market.retry")}
          </button>
        </NoticeBanner>
      )}

      {detail && (
        <>
          {detail.requirements.length > 0 && (
            <div>
              <h3 className="text-[11px] font-semibold tracking-wider text-text-faint uppercase">{t("market.requirements")}</h3>
              <ul className="mt-1.5 space-y-1 text-sm text-text-dim">
                {detail.requirements.map((requirement, index) => (
                  <li key={index}>{`• ${requirement}`}</li>
                ))}
              </ul>
            </div>
          )}
          <details
            className="group rounded-lg border border-text/10"
            onToggle={(event) => setDocumentOpen(event.currentTarget.open)}
          >
            <summary className="flex cursor-pointer list-none items-center gap-1.5 px-3 py-2 text-sm font-medium text-text [&::-webkit-details-marker]:hidden">
              <ChevronRight size={15} aria-hidden="true" className={mergeClassNames("transition-transform", documentOpen && "rotate-90")} />
              {t("market.fullDocumentation")}
            </summary>
            {documentOpen && (
              <div className="max-h-[460px] overflow-auto border-t border-text/10 px-4 py-3">
                <MarkdownView markdown={detail.skill_md} className="markdown-report skill-doc-markdown" />
              </div>
            )}
          </details>
        </>
      )}
    </div>
  );
}
