import { act, renderHook, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { SkillSummaryJobStatus } from "../api/types";
import { installFakeBridge } from "../testing/fakeBridge";
import { jobStatus as job } from "../testing/jobStatus";
import { testProviders } from "../testing/providers";
import { useVaultSkills } from "../api/queries";
import { useSummaryJobAtLaunch } from "./useSummaryJobAtLaunch";

const PROGRESS = "skill-summary-job-progress";
const started = job({ running: true });

async function launch(ids: string[], status: SkillSummaryJobStatus, summarised = 0, locale: "en" | "zh" = "en") {
  const bridge = installFakeBridge({ get_skill_summary_job_status: status, start_pending_skill_summaries: started });
  const { wrapper } = testProviders(locale);
  const announce = vi.fn();
  const hook = renderHook(({ l }) => useSummaryJobAtLaunch(ids, l, summarised, announce), { wrapper, initialProps: { l: locale } });
  await waitFor(() => expect(hook.result.current.status).not.toBeNull());
  await act(async () => {});
  return { bridge, hook, announce };
}

describe("the summary job at launch", () => {
  it.each([
    { name: "idle, no import", ids: [], status: job({}), starts: true, announced: 0 },
    { name: "already running", ids: [], status: job({ running: true, total: 4 }), starts: false, announced: 0 },
    { name: "import of 3: 2 done, 1 failed", ids: ["a", "b", "c"], status: job({ total: 3, completed: 2, failed: 1 }), starts: false, announced: 0 },
    { name: "import of 3: all done", ids: ["a", "b", "c"], status: job({ total: 3, completed: 3 }), starts: false, announced: 1 },
    { name: "import of 3: 1 done", ids: ["a", "b", "c"], status: job({ total: 1, completed: 1 }), starts: true, announced: 0 },
    { name: "import of 3: running, all summarised", ids: ["a", "b", "c"], status: job({ running: true, total: 1 }), summarised: 3, starts: false, announced: 0 },
  ])("$name", async ({ ids, status, summarised, starts, announced }) => {
    const { bridge, announce } = await launch(ids, status, summarised);
    const start = bridge.calls.filter((call) => call.command === "start_pending_skill_summaries");
    expect(start).toEqual(starts ? [{ command: "start_pending_skill_summaries", args: { locale: "en" } }] : []);
    expect(announce).toHaveBeenCalledTimes(announced);
  });

  it("takes a start that answers idle as no service: nothing to show, nothing announced", async () => {
    const bridge = installFakeBridge({ get_skill_summary_job_status: job({}), start_pending_skill_summaries: job({}) });
    const { wrapper } = testProviders();
    const announce = vi.fn();
    const hook = renderHook(() => useSummaryJobAtLaunch(["a", "b"], "en", 0, announce), { wrapper });
    await waitFor(() => expect(bridge.commands()).toContain("start_pending_skill_summaries"));
    await waitFor(() => expect(hook.result.current.unavailable).toBe(true));
    expect(hook.result.current.firstImportComplete).toBe(false);
    expect(announce).not.toHaveBeenCalled();
    await act(() => hook.result.current.retry());
    expect(hook.result.current.unavailable).toBe(true);
  });

  it("announces the finished first import once, from the progress events", async () => {
    const { bridge, hook, announce } = await launch(["a", "b"], job({ running: true, total: 2 }));
    expect(bridge.listenerCount(PROGRESS)).toBe(1);
    act(() => bridge.emit(PROGRESS, job({ running: true, total: 2, completed: 1, current_skill_id: "b" })));
    expect(hook.result.current.firstImportComplete).toBe(false);
    act(() => bridge.emit(PROGRESS, job({ total: 2, completed: 2 })));
    act(() => bridge.emit(PROGRESS, job({ total: 2, completed: 2 })));
    expect(hook.result.current.firstImportComplete).toBe(true);
    expect(announce).toHaveBeenCalledTimes(1);
  });

  it("counts the library's summaries: a run that finds nothing left completes an import spread over runs", async () => {
    // The latest run summarised one skill; earlier runs the other two.
    const { bridge, hook, announce } = await launch(["a", "b", "c"], job({ total: 1, completed: 1 }), 3);
    expect(bridge.commands()).toContain("start_pending_skill_summaries");
    expect(hook.result.current.firstImportComplete).toBe(false);
    act(() => bridge.emit(PROGRESS, job({})));
    expect(hook.result.current.firstImportComplete).toBe(true);
    expect(announce).toHaveBeenCalledTimes(1);
  });

  // The run ends while an answer is on its way: its event comes first, the older answer after it.
  it.each([
    { name: "the status read", overtakes: "get_skill_summary_job_status", read: job({ running: true, total: 3, completed: 1 }) },
    { name: "the start's answer", overtakes: "start_pending_skill_summaries", read: job({}) },
  ])("keeps an event that overtook $name", async ({ overtakes, read }) => {
    const finished = job({ total: 3, completed: 3 });
    const answers: Record<string, SkillSummaryJobStatus> = {
      get_skill_summary_job_status: read,
      start_pending_skill_summaries: started,
    };
    const bridge = installFakeBridge({
      get_skill_summary_job_status: () => answer("get_skill_summary_job_status"),
      start_pending_skill_summaries: () => answer("start_pending_skill_summaries"),
    });
    function answer(command: string) {
      if (command === overtakes) bridge.emit(PROGRESS, finished);
      return answers[command];
    }
    const { wrapper } = testProviders();
    const announce = vi.fn();
    const hook = renderHook(() => useSummaryJobAtLaunch(["a", "b", "c"], "en", 0, announce), { wrapper });
    await waitFor(() => expect(bridge.commands()).toContain(overtakes));
    await act(async () => {});
    expect(hook.result.current.status).toEqual(finished);
    expect(announce).toHaveBeenCalledTimes(1);
  });

  it("starts again in the new language and drops the old subscription", async () => {
    const { bridge, hook } = await launch([], job({}));
    hook.rerender({ l: "zh" });
    await waitFor(() => expect(bridge.calls.filter((c) => c.command === "start_pending_skill_summaries")).toHaveLength(2));
    expect(bridge.calls.at(-1)).toEqual({ command: "start_pending_skill_summaries", args: { locale: "zh" } });
    expect(bridge.listenerCount(PROGRESS)).toBe(1);
    hook.unmount();
    expect(bridge.listenerCount(PROGRESS)).toBe(0);
  });

  it("shows a failed status read as the job error, and a retry clears it", async () => {
    installFakeBridge({ start_pending_skill_summaries: started });
    const { wrapper } = testProviders();
    const hook = renderHook(() => useSummaryJobAtLaunch(["a"], "en", 0, () => {}), { wrapper });
    await waitFor(() => expect(hook.result.current.error).toBe("command get_skill_summary_job_status not found"));
    await act(() => hook.result.current.retry());
    expect([hook.result.current.error, hook.result.current.status]).toEqual([null, started]);
  });

  // The page holds the library as read; a status sends it back for the whole library only when summaries may be new.
  describe("reads the library again", () => {
    const skill = (id: string, summarised: boolean) => ({ id, summary: summarised ? { summary: "s" } : null });
    async function follow(library: ReturnType<typeof skill>[], first: SkillSummaryJobStatus, events: SkillSummaryJobStatus[]) {
      const bridge = installFakeBridge({
        list_vault_skills: library,
        get_skill_summary_job_status: first,
        start_pending_skill_summaries: started,
      });
      const { wrapper } = testProviders();
      const hook = renderHook(
        () => {
          const skills = useVaultSkills();
          return { skills, job: useSummaryJobAtLaunch([], "en", 0, () => {}) };
        },
        { wrapper },
      );
      await waitFor(() => expect(hook.result.current.job.status).not.toBeNull());
      await waitFor(() => expect(hook.result.current.skills.isFetching).toBe(false));
      for (const event of events) act(() => bridge.emit(PROGRESS, event));
      await act(async () => {});
      await waitFor(() => expect(hook.result.current.skills.isFetching).toBe(false));
      return bridge.commands().filter((command) => command === "list_vault_skills").length - 1;
    }

    it.each([
      {
        name: "not for a run that stores nothing (every skill failed)",
        library: [skill("a", false)],
        first: job({}),
        events: [job({ running: true }), job({ running: true, total: 1 }), job({ running: true, total: 1, failed: 1 }), job({ total: 1, failed: 1 })],
        rereads: 0,
      },
      {
        name: "once when a run that stored summaries stops",
        library: [skill("a", false), skill("b", false)],
        first: job({ running: true, total: 2 }),
        events: [job({ running: true, total: 2, completed: 1 }), job({ running: true, total: 2, completed: 2 }), job({ total: 2, completed: 2 })],
        rereads: 1,
      },
      {
        name: "not at launch after a finished run, when the library read has every summary",
        library: [skill("a", true)],
        first: job({ total: 1, completed: 1 }),
        events: [job({ running: true }), job({})],
        rereads: 0,
      },
      {
        name: "at launch after a finished run that the library read may have missed",
        library: [skill("a", true), skill("b", false)],
        first: job({ total: 2, completed: 2 }),
        events: [job({ running: true }), job({})],
        rereads: 1,
      },
    ])("$name", async ({ library, first, events, rereads }) => {
      expect(await follow(library, first, events)).toBe(rereads);
    });
  });
});

