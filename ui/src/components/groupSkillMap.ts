import type { CategoryResult, SkillAnalysis, SkillCategorized, SkillRecord } from "../api/types";

export type GroupedSkill = { categorized: SkillCategorized; skill: SkillRecord };
export type GroupedCategory = Omit<CategoryResult, "skills"> & { skills: GroupedSkill[] };
export type SkillMapGroups = { categories: GroupedCategory[]; pendingSkills: SkillRecord[]; totalSkills: number };

// The analysis's categories joined with the library: each skill in the first category that names it, categories
// left without a library skill dropped, and every skill no category holds listed as pending.
export function groupSkillMap(
  analysis: SkillAnalysis | null | undefined,
  skills: SkillRecord[],
  locale: string,
): SkillMapGroups {
  const bySlug = new Map<string, SkillRecord>();
  for (const skill of skills) if (!bySlug.has(skill.slug)) bySlug.set(skill.slug, skill);

  const collator = new Intl.Collator(locale);
  const placed = new Set<string>();
  const categories: GroupedCategory[] = [];
  for (const category of analysis?.categories ?? []) {
    const kept: GroupedSkill[] = [];
    for (const categorized of category.skills) {
      const skill = bySlug.get(categorized.slug);
      if (!skill || placed.has(categorized.slug)) continue;
      placed.add(categorized.slug);
      kept.push({ categorized, skill });
    }
    if (kept.length === 0) continue;
    kept.sort((a, b) => collator.compare(a.skill.name, b.skill.name));
    categories.push({ ...category, skills: kept });
  }

  return {
    categories,
    pendingSkills: skills.filter((skill) => !placed.has(skill.slug)),
    totalSkills: skills.length,
  };
}
