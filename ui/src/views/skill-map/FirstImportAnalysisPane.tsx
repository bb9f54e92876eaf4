import type { SkillSummaryJobStatus } from "../../api/types";

// Progress of the summaries of the skills the onboarding imported. Renders nothing yet.
export interface FirstImportAnalysisPaneProps {
  importedSkillIds: string[];
  status: SkillSummaryJobStatus | null;
  error: string | null;
  isRetrying: boolean;
  onRetry: () => void;
  onContinue: () => void;
}

export function FirstImportAnalysisPane(_props: FirstImportAnalysisPaneProps) {
  return null;
}
