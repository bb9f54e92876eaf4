import { describe, expect, it } from "vitest";
import { type Core, openBrowser, openShell, seedLibrary, startCore, startFakePeers, SUMMARIZE } from "./harness";

const SKILLS = [
  { slug: "api-docs", name: "API Docs", description: "Document an HTTP API." },
  { slug: "bug-triage", name: "Bug Triage", description: "Sort incoming bug reports." },
];

interface JobStatus {
  running: boolean;
  total: number;
  completed: number;
  failed: number;
}

async function jobStatus(core: Core) {
  return core.ipc<JobStatus>("get_skill_summary_job_status");
}

describe("the summary job the shell starts", () => {
  it.each([
    { locale: "en-US", sent: "en" },
    { locale: "zh-CN", sent: "zh" },
  ])("asks for a start in the page's language ($locale) once the job is idle", async ({ locale, sent }) => {
    // No analysis service is configured: a start starts nothing and counts nothing.
    const core = await startCore();
    const browser = await openBrowser({ locale });
    try {
      await seedLibrary(core, SKILLS);
      await expect.poll(async () => (await jobStatus(core)).running).toBe(false);
      await openShell(browser, core);
      await expect
        .poll(() => browser.calls.filter((call) => call.cmd === "start_pending_skill_summaries"))
        .toEqual([{ cmd: "start_pending_skill_summaries", args: { locale: sent } }]);
      const read = browser.commands.indexOf("get_skill_summary_job_status");
      expect(read).toBeGreaterThanOrEqual(0);
      expect(read).toBeLessThan(browser.commands.indexOf("start_pending_skill_summaries"));
      await expect.poll(async () => jobStatus(core)).toMatchObject({ running: false, total: 0, failed: 0 });
      // A start that stored no summary leaves the library as the page read it.
      await browser.answered();
      expect(browser.commands.filter((command) => command === "list_vault_skills")).toHaveLength(1);
      expect(browser.problems).toEqual([]);
    } finally {
      await browser.close();
      await core.stop();
    }
  });

  it("starts nothing while a run is under way, and follows it to the end", async () => {
    const fakes = await startFakePeers();
    const core = await startCore(fakes.env);
    const browser = await openBrowser();
    try {
      // The first skill is summarised, the second held: the page opens on a run that has stored a summary.
      await fakes.script(SUMMARIZE, { hold_nth: 2 });
      await seedLibrary(core, SKILLS);
      await expect.poll(async () => (await fakes.requests(SUMMARIZE)).length).toBe(2);
      expect(await jobStatus(core)).toMatchObject({ running: true, completed: 1 });

      const events = browser.page.waitForResponse((response) => new URL(response.url()).pathname === "/__dornavelt/events");
      await openShell(browser, core);
      await events;
      // The page decides at its status read whether to start a run, and the library read that the answer sets off
      // follows that decision. The run is released only then: released before the page took the answer, its events
      // could tell the page that it had ended, and the page would rightly start one.
      const sentSinceStatusRead = () => {
        const read = browser.commands.indexOf("get_skill_summary_job_status");
        return read < 0 ? [] : browser.commands.slice(read + 1);
      };
      await expect.poll(sentSinceStatusRead).toContain("list_vault_skills");
      const readsBefore = browser.commands.filter((command) => command === "list_vault_skills").length;

      await fakes.release(SUMMARIZE);
      await expect.poll(async () => jobStatus(core)).toMatchObject({ running: false, total: 2, completed: 2, failed: 0 });
      await expect
        .poll(() => browser.commands.filter((command) => command === "list_vault_skills").length)
        .toBeGreaterThan(readsBefore);
      expect(browser.commands).not.toContain("start_pending_skill_summaries");
      const skills = await core.ipc<{ summary: unknown }[]>("list_vault_skills", { locale: "en" });
      expect(skills.map((skill) => skill.summary !== null)).toEqual([true, true]);
      expect(browser.problems).toEqual([]);
    } finally {
      await browser.close();
      await core.stop();
      await fakes.stop();
    }
  });
});
