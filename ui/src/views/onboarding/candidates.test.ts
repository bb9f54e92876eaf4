import { describe, expect, it } from "vitest";
import { candidateKey, countBySource, preselectCandidates } from "./candidates";

const candidate = (path: string, slug: string, name = slug) => ({ path, slug, name });

describe("preselectCandidates", () => {
  it.each([
    {
      name: "one slug in sources 1 and 3",
      candidates: [candidate("/1/docs", "docs"), candidate("/2/lint", "lint"), candidate("/3/docs", "docs")],
      selected: ["/1/docs", "/2/lint"],
    },
    {
      name: "slugs compared trimmed and lower-cased",
      candidates: [candidate("/1/a", " Docs "), candidate("/2/a", "docs")],
      selected: ["/1/a"],
    },
    {
      name: "a blank slug falls back to the name",
      candidates: [candidate("/1/x", "  ", "Report"), candidate("/2/y", "", " report"), candidate("/3/z", "report")],
      selected: ["/1/x"],
    },
    {
      name: "slug and name both blank: each folder is its own skill",
      candidates: [candidate("/1/x", "", " "), candidate("/2/y", " ", ""), candidate("/1/x", "", "")],
      selected: ["/1/x", "/2/y"],
    },
    { name: "nothing found", candidates: [], selected: [] },
  ])("$name", ({ candidates, selected }) => {
    expect([...preselectCandidates(candidates)]).toEqual(selected);
  });

  it("keys a candidate by slug, name or path", () => {
    expect([candidate("/p", " A-b ", "x"), candidate("/p", "", " Nm "), candidate("/p", "", "")].map(candidateKey)).toEqual([
      "a-b",
      "nm",
      "/p",
    ]);
  });
});

it("counts candidates per source", () => {
  const counts = countBySource([{ source_root: "/a" }, { source_root: "/b" }, { source_root: "/a" }]);
  expect([...counts]).toEqual([
    ["/a", 2],
    ["/b", 1],
  ]);
});
