import { describe, expect, it } from "vitest";
import type { MarketSkill } from "../../api/types";
import { followSelection, isSearchable } from "./marketSelection";

const listing = (source: string, remoteId: string) => ({ source, remote_id: remoteId }) as MarketSkill;

describe("followSelection", () => {
  const items = [listing("clawhub", "acme/pdf"), listing("skills-sh", "acme/pdf"), listing("clawhub", "acme/web")];
  it.each([
    ["no items", [], { source: "clawhub", remoteId: "acme/web" }, null],
    ["nothing selected yet", items, null, { source: "clawhub", remoteId: "acme/pdf" }],
    ["a listing still in the answer", items, { source: "clawhub", remoteId: "acme/web" }, { source: "clawhub", remoteId: "acme/web" }],
    ["the same remote id from the other source", items, { source: "skills-sh", remoteId: "acme/pdf" }, { source: "skills-sh", remoteId: "acme/pdf" }],
    ["a listing gone from the answer", items, { source: "skills-sh", remoteId: "acme/web" }, { source: "clawhub", remoteId: "acme/pdf" }],
  ])("%s", (_case, answer, selected, expected) => {
    expect(followSelection(answer, selected)).toEqual(expected);
  });
});

describe("isSearchable", () => {
  it.each([
    ["a", false],
    ["ab", true],
    ["文", false],
    ["文件", true],
    ["😀", false],
  ])("%j → %s", (query, expected) => {
    expect(isSearchable(query)).toBe(expected);
  });
});
