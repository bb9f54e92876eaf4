import { LoaderCircle, RefreshCw, Sparkles } from "lucide-react";
import { useTranslation } from "react-i18next";
import { useSkillActions } from "../../api/actions/useSkillActions";
import type { SkillRecord } from "../../api/types";
import { skillBlurb } from "../../components/skillBlurb";
import { DetailSection } from "./DetailSection";

// The summary card with its generate or refresh button. Its running flag and error outlive a change of skill.
export function SkillSummarySection({ skill }: { skill: SkillRecord }) {
  const { t } = useTranslation();
  const { refreshSummary, isPending: refreshing, error } = useSkillActions();
  const hasSummary = skill.summary !== null;
  const label = hasSummary ? t("detail.refreshSummary") : t("detail.generateSummary");
  // The failure shows in the section itself.
  const refresh = () => refreshSummary(skill.id).catch(() => {});

  const Icon = refreshing ? LoaderCircle : hasSummary ? RefreshCw : Sparkles;
  return (
    <DetailSection
      title={t("detail.humanSummary")}
      variant="lead"
      action={
        <button
          type="button"
          title={label}
          aria-label={label}
          disabled={refreshing}
          onClick={() => void refresh()}
          className="flex size-7 items-center justify-center rounded-md text-text-dim hover:bg-text/5 hover:text-text disabled:opacity-60"
        >
          <Icon aria-hidden="true" className={refreshing ? "size-3.5 animate-spin" : "size-3.5"} />
        </button>
      }
    >
      <p className="text-sm leading-relaxed text-text">
        {hasSummary ? skillBlurb(skill) : skill.description.trim() !== "" ? skill.description : t("detail.noSummaryYet")}
      </p>
      {error !== null && (
        <p role="alert" className="mt-2 text-xs text-danger">
          {error}
        </p>
      )}
    </DetailSection>
  );
}
