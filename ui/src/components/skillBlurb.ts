import type { SkillRecord } from "../api/types";

// The one line shown for a skill: the summary's one-liner, else its tagline, else the skill's description.
export function skillBlurb(skill: Pick<SkillRecord, "description" | "summary">): string {
  const candidates = [skill.summary?.one_liner, skill.summary?.tagline, skill.description];
  for (const candidate of candidates) {
    const trimmed = (candidate ?? "").trim();
    if (trimmed !== "") return trimmed;
  }
  return "";
}
