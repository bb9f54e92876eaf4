import type { SkillSummaryJobStatus } from "../api/types";

// A summary-job status: idle with counts 0 unless the fields say otherwise.
export const jobStatus = (fields: Partial<SkillSummaryJobStatus> = {}): SkillSummaryJobStatus => ({
  running: false,
  total: 0,
  completed: 0,
  failed: 0,
  current_skill_id: null,
  ...fields,
});
