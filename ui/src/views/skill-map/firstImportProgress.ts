import type { SkillRecord, SkillSummaryJobStatus } from "../../api/types";

export interface FirstImportProgress {
  // The number of imported skills.
  total: number;
  completed: number;
  failed: number;
  done: number;
  // Shares of the bar: the completed skills, then the failed ones; a failure never counts as done.
  percent: number;
  failedPercent: number;
  partial: boolean;
  interrupted: boolean;
  actionNeeded: boolean;
}

// How many of the imported skills the library already holds with a summary.
export function summarisedCount(importedIds: readonly string[], skills: readonly SkillRecord[]): number {
  const wanted = new Set(importedIds);
  return skills.filter((skill) => wanted.has(skill.id) && skill.summary !== null).length;
}

// Whole percent, halves rounding up, in integers so that no fraction goes astray.
const wholePercent = (part: number, total: number) => (total === 0 ? 0 : Math.floor((200 * part + total) / (2 * total)));

// The job's counters cover only its latest run, so a retry or an import spread over several runs would undercount:
// the imported skills that already carry a summary count as completed too.
export function firstImportProgress(
  importedIds: readonly string[],
  status: SkillSummaryJobStatus | null,
  error: string | null,
  summarised: number,
): FirstImportProgress {
  const total = importedIds.length;
  const completed = Math.min(Math.max(status?.completed ?? 0, summarised), total);
  const failed = Math.min(status?.failed ?? 0, Math.max(0, total - completed));
  const done = Math.min(completed + failed, total);
  const percent = wholePercent(completed, total);
  const failedPercent = wholePercent(done, total) - percent;
  const stopped = status !== null && !status.running;
  const partial = (status === null || !status.running) && failed > 0;
  const interrupted = stopped && status.total > 0 && done < total && !partial;
  return {
    total,
    completed,
    failed,
    done,
    percent,
    failedPercent,
    partial,
    interrupted,
    actionNeeded: partial || interrupted || error !== null,
  };
}
