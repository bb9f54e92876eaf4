import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { SkillAnalysis, SkillCategorized, SkillRecord } from "../../api/types";
import { deferred } from "../../testing/deferred";
import { installFakeBridge } from "../../testing/fakeBridge";
import { testProviders } from "../../testing/providers";
import { SkillMapPane } from "./SkillMapPane";

const skill = (slug: string, name: string) => ({ id: `id-${slug}`, slug, name, summary: null }) as SkillRecord;
const LIBRARY = [skill("docs", "Docs"), skill("lint", "Lint"), skill("notes", "Notes")];
const member = (slug: string) => ({ slug, skill_id: `id-${slug}`, name: slug }) as SkillCategorized;
const analysis = (categories: [string, string[]][]): SkillAnalysis => ({
  analysis_id: "a1",
  taxonomy_version: 1,
  locale: "en-US",
  total_skills: 3,
  analyzed_at: "2026-01-02T03:04:05+00:00",
  categories: categories.map(([label, slugs]) => ({
    id: label.toLowerCase(),
    label,
    icon: "",
    description: `About ${label}`,
    semantic_fingerprint: "",
    confidence: 1,
    skills: slugs.map(member),
  })),
});

function renderPane(answers: Record<string, unknown>) {
  const bridge = installFakeBridge(answers);
  const { wrapper, client } = testProviders();
  const view = render(<SkillMapPane onBack={() => {}} />, { wrapper });
  const analyses = () => bridge.calls.filter((call) => call.command === "analyze_skill_map");
  return { bridge, client, view, analyses, wrapper };
}

const sectionNames = () => screen.queryAllByRole("region").map((section) => section.getAttribute("aria-label"));

describe("the Skill Map pane", () => {
  it("analyses once by itself when there is no map, and shows the answer without reading it again", async () => {
    localStorage.setItem("dv:skill-map-report", "{}");
    const { bridge, analyses } = renderPane({
      list_vault_skills: LIBRARY,
      get_skill_analysis: null,
      analyze_skill_map: analysis([["Writing", ["notes", "docs"]]]),
    });
    await waitFor(() => expect(sectionNames()).toEqual(["Writing"]));
    expect(analyses()).toEqual([{ command: "analyze_skill_map", args: { locale: "en" } }]);
    expect(bridge.commands().filter((command) => command === "get_skill_analysis")).toHaveLength(1);
    expect(screen.getByRole("region", { name: "Writing" }).textContent).toBe("Writing · 2About WritingDocsNotes");
    expect(screen.getByRole("status").textContent).toContain("1 skills are not categorized yet");
    expect(screen.queryByText("3 skills · 1 categories")).not.toBeNull();
    expect(localStorage.getItem("dv:skill-map-report")).toBeNull();
  });

  it.each([
    { name: "empty library", skills: [], map: null, text: "No skills in your library", pending: false, sections: [] },
    {
      name: "no category holds a library skill",
      skills: LIBRARY,
      map: analysis([["Gone", ["removed"]]]),
      text: "Current skills are not categorized",
      pending: true,
      sections: [],
    },
    {
      // An unknown slug is dropped; a repeated one stays in its first category.
      name: "unknown and repeated slugs",
      skills: LIBRARY,
      map: analysis([["Writing", ["docs", "ghost"]], ["Checks", ["lint", "docs"]], ["Ghosts", ["ghost"]]]),
      text: "1 skills are not categorized yet",
      pending: true,
      sections: ["Writing · 1About WritingDocs", "Checks · 1About ChecksLint"],
    },
  ])("$name: no automatic run, the right body", async ({ skills, map, text, pending, sections }) => {
    const { analyses } = renderPane({ list_vault_skills: skills, get_skill_analysis: map });
    await waitFor(() => expect(screen.queryByText(text)).not.toBeNull());
    expect(analyses()).toEqual([]);
    expect(screen.queryByRole("status") !== null).toBe(pending);
    expect(screen.queryAllByRole("region").map((section) => section.textContent)).toEqual(sections);
  });

  it("shows a failed analysis with Retry, keeps it to one automatic run, and retries on request", async () => {
    let fail = true;
    const { analyses } = renderPane({
      list_vault_skills: LIBRARY,
      get_skill_analysis: null,
      analyze_skill_map: () => (fail ? Promise.reject("HTTP error: API error 500") : analysis([["All", ["docs"]]])),
    });
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain("Categories could not be updated. You can keep using the current Skill Map.");
    expect(screen.queryByText("No Skill Map yet")).not.toBeNull();
    await act(async () => {});
    expect(analyses()).toHaveLength(1);

    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await waitFor(() => expect(sectionNames()).toEqual(["All"]));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(analyses()).toHaveLength(2);
  });

  it("starts no second analysis when reopened while one is under way", async () => {
    const answer = deferred<SkillAnalysis>();
    const { analyses, view, wrapper } = renderPane({
      list_vault_skills: LIBRARY,
      get_skill_analysis: null,
      analyze_skill_map: () => answer.promise,
    });
    await waitFor(() => expect(analyses()).toHaveLength(1));
    expect(screen.queryByRole("status", { name: "Analyzing skill library" })).not.toBeNull();
    view.unmount();

    render(<SkillMapPane onBack={() => {}} />, { wrapper });
    await screen.findByRole("status", { name: "Analyzing skill library" });
    const update = screen.getByRole("button", { name: "Analyze Library" }) as HTMLButtonElement;
    expect(update.disabled).toBe(true);
    await act(async () => answer.resolve(analysis([["All", ["docs", "lint", "notes"]]])));
    await waitFor(() => expect(sectionNames()).toEqual(["All"]));
    expect(analyses()).toHaveLength(1);
    expect((screen.getByRole("button", { name: "Update" }) as HTMLButtonElement).disabled).toBe(false);
  });
});
