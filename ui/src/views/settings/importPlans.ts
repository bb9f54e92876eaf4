import type { ImportPlan, SkillCandidate } from "../../api/types";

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
