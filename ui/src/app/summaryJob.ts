import type { SkillSummaryJobStatus } from "../api/types";

// At launch the job is started unless it runs, or unless every skill of a first-run import was already processed.
export function shouldStartSummaryJob(status: SkillSummaryJobStatus, importedIds: readonly string[]): boolean {
  if (status.running) return false;
  return !(importedIds.length > 0 && status.completed + status.failed >= importedIds.length);
}

// The first-run import counts as analysed once a finished run summarised every imported skill without a failure.
export function isFirstImportComplete(status: SkillSummaryJobStatus, importedIds: readonly string[]): boolean {
  return importedIds.length > 0 && !status.running && status.failed === 0 && status.completed >= importedIds.length;
}
