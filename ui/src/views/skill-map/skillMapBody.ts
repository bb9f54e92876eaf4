import type { SkillAnalysis } from "../../api/types";

export type SkillMapBody = "skeleton" | "categories" | "emptyLibrary" | "noMap" | "noCurrentCategories";

export interface SkillMapInputs {
  // Either query still loading.
  loading: boolean;
  analysis: SkillAnalysis | null;
  analysing: boolean;
  skillCount: number;
  categoryCount: number;
}

// What the pane shows below its notices.
export function skillMapBody({ loading, analysis, analysing, skillCount, categoryCount }: SkillMapInputs): SkillMapBody {
  if (loading || (analysis === null && analysing)) return "skeleton";
  if (categoryCount > 0) return "categories";
  if (skillCount === 0) return "emptyLibrary";
  if (analysis === null) return "noMap";
  return "noCurrentCategories";
}
