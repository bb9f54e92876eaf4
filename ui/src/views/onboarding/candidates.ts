import type { SkillCandidate } from "../../api/types";

type Keyed = Pick<SkillCandidate, "slug" | "name" | "path">;

// What makes two candidates the same skill: the slug, else the name, else (both blank) the folder itself.
export function candidateKey(candidate: Keyed): string {
  return candidate.slug.trim().toLowerCase() || candidate.name.trim().toLowerCase() || candidate.path;
}

// One tick per skill: the first candidate of each key, in scan order, so the earliest source wins.
export function preselectCandidates(candidates: readonly Keyed[]): Set<string> {
  const seen = new Set<string>();
  const selected = new Set<string>();
  for (const candidate of candidates) {
    const key = candidateKey(candidate);
    if (seen.has(key)) continue;
    seen.add(key);
    selected.add(candidate.path);
  }
  return selected;
}

// The number of candidates found under each scanned source.
export function countBySource(candidates: readonly Pick<SkillCandidate, "source_root">[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const candidate of candidates) counts.set(candidate.source_root, (counts.get(candidate.source_root) ?? 0) + 1);
  return counts;
}
