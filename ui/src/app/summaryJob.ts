import type { SkillSummaryJobStatus } from "../api/types";

// At launch the job is started unless it runs, or unless every skill of a first-run import was already processed.
export function shouldStartSummaryJob(status: SkillSummaryJobStatus, importedIds: readonly string[]): boolean {
  if (status.running) return false;
  return !(importedIds.length > 0 && status.completed + status.failed >= importedIds.length);
}

// The first-run import counts as analysed once the job stopped and every imported skill carries a summary, or its
// last run summarised them all without a failure. The counters alone cover only the latest run, so after a retry
// or an import spread over several runs the library's summaries have to count too.
export function isFirstImportComplete(
  status: SkillSummaryJobStatus,
  importedIds: readonly string[],
  summarised: number,
): boolean {
  const n = importedIds.length;
  if (n === 0 || status.running) return false;
  return summarised >= n || (status.failed === 0 && status.completed >= n);
}
