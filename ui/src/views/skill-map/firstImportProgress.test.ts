import { describe, expect, it } from "vitest";
import type { SkillHumanSummary, SkillRecord } from "../../api/types";
import { jobStatus as job } from "../../testing/jobStatus";
import { firstImportProgress, summarisedCount } from "./firstImportProgress";

const IDS = ["a", "b", "c"];

describe("the first-import numbers", () => {
  it.each([
    {
      name: "stopped after one of three",
      status: job({ total: 3, completed: 1 }),
      error: null,
      summarised: 1,
      want: { completed: 1, failed: 0, done: 1, percent: 33, failedPercent: 0, partial: false, interrupted: true, actionNeeded: true },
    },
    {
      name: "more failures than skills left",
      status: job({ total: 6, completed: 1, failed: 5 }),
      error: null,
      summarised: 1,
      want: { completed: 1, failed: 2, done: 3, percent: 33, failedPercent: 67, partial: true, interrupted: false, actionNeeded: true },
    },
    {
      name: "running, two done",
      status: job({ running: true, total: 3, completed: 2, current_skill_id: "c" }),
      error: null,
      summarised: 2,
      want: { completed: 2, failed: 0, done: 2, percent: 67, failedPercent: 0, partial: false, interrupted: false, actionNeeded: false },
    },
    {
      name: "no status and a start error",
      status: null,
      error: "command failed",
      summarised: 0,
      want: { completed: 0, failed: 0, done: 0, percent: 0, failedPercent: 0, partial: false, interrupted: false, actionNeeded: true },
    },
    {
      // The first run left c failed; the retry's run summarised only c.
      name: "a retry that finished the last failed skill",
      status: job({ total: 1, completed: 1 }),
      error: null,
      summarised: 3,
      want: { completed: 3, failed: 0, done: 3, percent: 100, failedPercent: 0, partial: false, interrupted: false, actionNeeded: false },
    },
    {
      name: "every skill summarised before the shell, status of total 0",
      status: job({}),
      error: null,
      summarised: 3,
      want: { completed: 3, failed: 0, done: 3, percent: 100, failedPercent: 0, partial: false, interrupted: false, actionNeeded: false },
    },
    {
      name: "every summary failed",
      status: job({ total: 3, failed: 3 }),
      error: null,
      summarised: 0,
      want: { completed: 0, failed: 3, done: 3, percent: 0, failedPercent: 100, partial: true, interrupted: false, actionNeeded: true },
    },
    {
      // A later run failed one skill again although two of the three carry summaries from earlier runs.
      name: "one failure after an import spread over runs",
      status: job({ total: 1, failed: 1 }),
      error: null,
      summarised: 2,
      want: { completed: 2, failed: 1, done: 3, percent: 67, failedPercent: 33, partial: true, interrupted: false, actionNeeded: true },
    },
  ])("$name", ({ status, error, summarised, want }) => {
    expect(firstImportProgress(IDS, status, error, summarised)).toEqual({ total: 3, ...want });
  });

  it("rounds halves up and reads an empty import as 0 %", () => {
    const eight = ["1", "2", "3", "4", "5", "6", "7", "8"];
    expect(firstImportProgress(eight, job({ running: true, completed: 1 }), null, 0).percent).toBe(13);
    expect(firstImportProgress([], job({ completed: 4 }), null, 0)).toMatchObject({ total: 0, done: 0, percent: 0 });
  });
});

describe("summarisedCount", () => {
  const skill = (id: string, summarised: boolean) =>
    ({ id, summary: summarised ? ({} as SkillHumanSummary) : null }) as SkillRecord;

  it("counts only imported skills that carry a summary", () => {
    const skills = [skill("a", true), skill("b", false), skill("x", true), skill("c", true)];
    expect(summarisedCount(IDS, skills)).toBe(2);
    expect(summarisedCount([], skills)).toBe(0);
  });
});
