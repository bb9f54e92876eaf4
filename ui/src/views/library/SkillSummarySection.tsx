import { useQueryClient } from "@tanstack/react-query";
import { LoaderCircle, RefreshCw, Sparkles } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { refreshSkillSummary } from "../../api/commands";
import { queryKeys } from "../../api/queryKeys";
import { errorText } from "../../api/runtime";
import type { SkillRecord } from "../../api/types";
import { skillBlurb } from "../../components/skillBlurb";
import { useLocale } from "../../i18n/useLocale";
import { DetailSection } from "./DetailSection";

// The summary card with its generate or refresh button. Its running flag and error outlive a change of skill.
export function SkillSummarySection({ skill }: { skill: SkillRecord }) {
  const { t } = useTranslation();
  const locale = useLocale();
  const client = useQueryClient();
  const [refreshing, setRefreshing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const hasSummary = skill.summary !== null;
  const label = hasSummary ? t("detail.refreshSummary") : t("detail.generateSummary");

  const refresh = async () => {
    const skillId = skill.id;
    setRefreshing(true);
    setError(null);
    try {
      await refreshSkillSummary(skillId, locale);
      // The skills root covers every skills list and this skill's detail, also once another skill is shown.
      await client.invalidateQueries({ queryKey: queryKeys.skillsRoot });
    } catch (reason) {
      setError(errorText(reason));
    } finally {
      setRefreshing(false);
    }
  };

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
