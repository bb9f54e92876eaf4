import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { ImportResult, ScanSource, SkillCandidate } from "../../api/types";
import { installFakeBridge } from "../../testing/fakeBridge";
import { testProviders } from "../../testing/providers";
import { OnboardingFlow } from "./OnboardingFlow";

const SOURCE: ScanSource = { label: "Claude Code", path: "/h/.claude/skills", exists: true, is_default: true };
const candidate = (slug: string) =>
  ({ slug, name: slug, description: "", path: `${SOURCE.path}/${slug}`, source_root: SOURCE.path, status: "new" }) as SkillCandidate;
const imported = (slug: string): ImportResult =>
  ({ candidate_path: `${SOURCE.path}/${slug}`, status: "imported", skill: { id: `id-${slug}` }, message: "" }) as ImportResult;
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

function renderFlow(importAnswer: (slug: string, call: number) => unknown) {
  let calls = 0;
  const bridge = installFakeBridge({
    get_default_scan_paths: [SOURCE],
    scan_skill_dirs: [candidate("alpha"), candidate("beta")],
    list_vault_skills: [],
    batch_import_skills: (args: Record<string, unknown>) => {
      const [plan] = args.plans as { candidatePath: string }[];
      return importAnswer(plan!.candidatePath.split("/").pop()!, ++calls);
    },
  });
  const onComplete = vi.fn(async () => {});
  const { wrapper } = testProviders();
  render(<OnboardingFlow locale="en" onComplete={onComplete} />, { wrapper });
  const importCalls = () => bridge.calls.filter((call) => call.command === "batch_import_skills").length;
  return { onComplete, importCalls };
}

async function reachReview() {
  fireEvent.click(button("Scan local skills"));
  fireEvent.click(await screen.findByRole("button", { name: "Review 2 skills" }));
}

describe("the onboarding's import", () => {
  it("keeps what a failed run imported: the next run asks only for the rest and hands over every id", async () => {
    // As the core does, a skill already in the Vault comes back as skipped.
    const vault = new Set<string>();
    const { onComplete, importCalls } = renderFlow((slug, call) => {
      if (call === 2) return Promise.reject("Database lock poisoned");
      if (vault.has(slug)) return [{ ...imported(slug), status: "skipped", message: "Already in Vault" }];
      vault.add(slug);
      return [imported(slug)];
    });
    await reachReview();
    fireEvent.click(button("Import 2 skills"));
    expect((await screen.findByRole("alert")).textContent).toBe("Database lock poisoned");
    expect(screen.queryByRole("heading", { name: "2 skills ready to collect." })).not.toBeNull();

    fireEvent.click(button("Import 2 skills"));
    await screen.findByRole("heading", { name: "2 skills collected." });
    expect(screen.queryByRole("alert")).toBeNull();
    expect(importCalls()).toBe(3);
    fireEvent.click(button("Enter skill library"));
    await waitFor(() => expect(onComplete).toHaveBeenCalledWith(["id-alpha", "id-beta"]));
  });

  it("counts 0 when nothing was imported and completes with no ids", async () => {
    const { onComplete } = renderFlow((slug) => [{ ...imported(slug), status: "skipped", skill: null }]);
    await reachReview();
    fireEvent.click(button("Import 2 skills"));
    await screen.findByRole("heading", { name: "0 skills collected." });
    fireEvent.click(button("Enter skill library"));
    await waitFor(() => expect(onComplete).toHaveBeenCalledWith([]));
  });

  it("disables Import with nothing ticked, and a new scan after Back ticks anew", async () => {
    renderFlow((slug) => [imported(slug)]);
    await reachReview();
    for (const box of screen.getAllByRole("checkbox")) fireEvent.click(box);
    expect(button("Import 0 skills").disabled).toBe(true);
    fireEvent.click(button("Back"));
    fireEvent.click(button("Back"));
    await reachReview();
    expect(screen.getAllByRole("checkbox").map((box) => (box as HTMLInputElement).checked)).toEqual([true, true]);
  });
});
