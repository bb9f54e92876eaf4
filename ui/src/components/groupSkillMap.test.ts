import { describe, expect, it } from "vitest";
import type { CategoryResult, SkillAnalysis, SkillRecord } from "../api/types";
import { groupSkillMap } from "./groupSkillMap";
import { skillBlurb } from "./skillBlurb";

const skill = (slug: string, name = slug) => ({ id: `id-${slug}`, slug, name }) as SkillRecord;

const category = (id: string, slugs: string[]) =>
  ({
    id,
    label: `Label ${id}`,
    icon: "",
    description: `About ${id}`,
    semantic_fingerprint: "",
    confidence: 0.5,
    skills: slugs.map((slug) => ({ slug, skill_id: "", name: "", description: "", category_id: id, assignment_reason: "", confidence: 1, tags: [] })),
  }) as CategoryResult;

const analysis = (...categories: CategoryResult[]) => ({ categories }) as SkillAnalysis;

type Shape = { categories: [string, string[]][]; pending: string[] };

const cases: [string, SkillAnalysis | null, SkillRecord[], string, Shape][] = [
  [
    "a slug repeated across and inside categories stays in its first place",
    analysis(category("a", ["x", "y", "x"]), category("b", ["y", "z"])),
    [skill("x"), skill("y"), skill("z")],
    "en",
    { categories: [["a", ["x", "y"]], ["b", ["z"]]], pending: [] },
  ],
  [
    "unknown slugs are dropped and a category left empty goes",
    analysis(category("a", ["gone"]), category("b", ["x", "missing"])),
    [skill("x"), skill("w")],
    "en",
    { categories: [["b", ["x"]]], pending: ["w"] },
  ],
  [
    "entries sort by name with the interface language's collation",
    analysis(category("a", ["b", "a", "c"])),
    [skill("a", "apple"), skill("b", "Banana"), skill("c", "cherry")],
    "en",
    { categories: [["a", ["a", "b", "c"]]], pending: [] },
  ],
  [
    "Chinese names sort by reading, not by code point",
    analysis(category("a", ["zhang", "li", "a"])),
    [skill("zhang", "张"), skill("li", "李"), skill("a", "阿")],
    "zh",
    { categories: [["a", ["a", "li", "zhang"]]], pending: [] },
  ],
  [
    "no analysis leaves every skill pending in library order",
    null,
    [skill("b"), skill("a")],
    "en",
    { categories: [], pending: ["b", "a"] },
  ],
];

describe("groupSkillMap", () => {
  it.each(cases)("%s", (_name, input, skills, locale, expected) => {
    const groups = groupSkillMap(input, skills, locale);
    expect({
      categories: groups.categories.map((group) => [group.id, group.skills.map((entry) => entry.skill.slug)]),
      pending: groups.pendingSkills.map((entry) => entry.slug),
    }).toEqual(expected);
    expect(groups.totalSkills).toBe(skills.length);
  });

  it("keeps the category's fields and pairs each entry with the library record", () => {
    const library = [skill("x")];
    const group = groupSkillMap(analysis(category("a", ["x"])), library, "en").categories[0]!;
    expect([group.label, group.description, group.confidence]).toEqual(["Label a", "About a", 0.5]);
    expect(group.skills[0]?.skill).toBe(library[0]);
    expect(group.skills[0]?.categorized.category_id).toBe("a");
  });
});

const summary = (one_liner: string, tagline: string) => ({ one_liner, tagline }) as SkillRecord["summary"];

describe("skillBlurb", () => {
  it.each([
    ["the one-liner first", summary("  Does it  ", "Tag"), "Desc", "Does it"],
    ["a blank one-liner gives the tagline", summary(" \n", " Tag "), "Desc", "Tag"],
    ["blank summary texts give the description", summary("", "  "), "  Desc ", "Desc"],
    ["no summary gives the description", null, "Desc", "Desc"],
    ["nothing gives the empty text", summary(" ", ""), "\t", ""],
  ])("%s", (_name, skillSummary, description, expected) => {
    expect(skillBlurb({ summary: skillSummary, description })).toBe(expected);
  });
});
