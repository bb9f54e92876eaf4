import type { ImportPlan, ImportResult, SkillCandidate } from "../../api/types";

export type PlanAction = "import" | "skip";

// A scan ticks exactly the new candidates.
export function initialPlans(candidates: readonly SkillCandidate[]): Map<string, PlanAction> {
  return new Map(candidates.map((candidate) => [candidate.path, candidate.status === "new" ? "import" : "skip"]));
}

// The ticked candidates, in candidate order, as the plans the import sends.
export function importPlans(candidates: readonly SkillCandidate[], plans: ReadonlyMap<string, PlanAction>): ImportPlan[] {
  return candidates
    .filter((candidate) => plans.get(candidate.path) === "import")
    .map((candidate) => ({ candidatePath: candidate.path, action: "import" }));
}

const FAILED_STATUSES = new Set(["conflict", "failed"]);

// The candidates whose import did not happen for a reason the user must see, by name, and the first such reason.
export function failedImports(
  results: readonly ImportResult[],
  candidates: readonly SkillCandidate[],
): { names: string[]; message: string } | null {
  const failed = results.filter((result) => FAILED_STATUSES.has(result.status));
  const first = failed[0];
  if (!first) return null;
  const nameByPath = new Map(candidates.map((candidate) => [candidate.path, candidate.name]));
  return {
    names: failed.map((result) => nameByPath.get(result.candidate_path) || result.candidate_path),
    message: first.message,
  };
}
