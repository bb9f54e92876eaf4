import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { CreateTargetRequest, TargetRecord, TargetSuggestion } from "../../api/types";
import { Toast } from "../../app/Toast";
import { installFakeBridge } from "../../testing/fakeBridge";
import { testProviders } from "../../testing/providers";
import { DeployView } from "./DeployView";

const ROOT = "/work/app";
const suggestion = (agent: TargetSuggestion["agent_id"], name: string, folder: string, exists: boolean): TargetSuggestion => ({
  agent_id: agent,
  name,
  scope: "project",
  path: `${ROOT}/${folder}/skills`,
  project_root: ROOT,
  deploy_strategy: "symlink",
  exists,
  is_dir: exists,
});

function renderDeployView() {
  const { wrapper } = testProviders();
  render(
    <>
      <DeployView />
      <Toast />
    </>,
    { wrapper },
  );
}

describe("Browse", () => {
  it.each([
    ["a picked folder is detected at once", () => ROOT, true, null],
    ["a cancelled chooser changes nothing", () => null, false, null],
    ["a failing chooser shows its failure", () => Promise.reject("Failed to start the folder chooser"), false, "Failed to start the folder chooser"],
  ])("%s", async (_case, pick, picked, failure) => {
    const bridge = installFakeBridge({
      list_targets: [],
      suggest_global_targets: [],
      pick_folder: pick,
      suggest_project_targets: [suggestion("claude", "Claude Project", ".claude", true)],
    });
    renderDeployView();
    fireEvent.click(await screen.findByRole("button", { name: "Add workspace" }));
    fireEvent.click(screen.getByRole("button", { name: "Browse" }));
    await waitFor(() => expect(bridge.commands()).toContain("pick_folder"));
    if (failure) await waitFor(() => expect(screen.getByRole("alert").textContent).toBe(failure));
    if (picked) await screen.findByText("Detected locations");
    expect((screen.getByLabelText("Workspace folder") as HTMLInputElement).value).toBe(picked ? ROOT : "");
    expect(bridge.calls.filter((call) => call.command === "suggest_project_targets").map((call) => call.args)).toEqual(
      picked ? [{ projectRoot: ROOT }] : [],
    );
  });
});

describe("adding a workspace", () => {
  it("stops at the first failing location: the one before it stays, the panel stays open, the failure shows", async () => {
    const targets: TargetRecord[] = [];
    const bridge = installFakeBridge({
      // A fresh answer per call, as over the bridge.
      list_targets: () => [...targets],
      suggest_global_targets: [],
      suggest_project_targets: [
        suggestion("claude", "Claude Project", ".claude", true),
        suggestion("codex", "Codex Project", ".codex", true),
        suggestion("custom", "Shared Agents Project", ".agents", false),
      ],
      create_target: ({ request }: Record<string, unknown>) => {
        const fields = request as CreateTargetRequest;
        if (targets.length === 1) throw "Database error: disk I/O error";
        const record: TargetRecord = {
          id: `t${targets.length}`,
          agent_id: fields.agentId,
          name: fields.name,
          scope: fields.scope,
          path: fields.path,
          project_root: fields.projectRoot ?? null,
          deploy_strategy: fields.deployStrategy,
          exists: true,
          is_dir: true,
          created_at: "",
          updated_at: "",
        };
        targets.push(record);
        return record;
      },
    });
    renderDeployView();

    await screen.findByText("No deployment locations configured yet. Accept a recommendation below or add a workspace.");
    fireEvent.click(screen.getByRole("button", { name: "Add workspace" }));
    fireEvent.change(screen.getByLabelText("Workspace folder"), { target: { value: `  ${ROOT} ` } });
    fireEvent.click(screen.getByRole("button", { name: "Detect" }));
    const rows = await screen.findAllByTestId("detected-location");
    expect(rows.map((row) => within(row).getByRole("checkbox").matches(":checked"))).toEqual([true, true, true]);
    expect(bridge.calls.find((call) => call.command === "suggest_project_targets")?.args).toEqual({ projectRoot: ROOT });

    fireEvent.click(screen.getByRole("button", { name: "Add 3 locations" }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("Database error: disk I/O error"));
    expect(bridge.commands().filter((command) => command === "create_target")).toHaveLength(2);
    expect(screen.queryByTestId("workspace-form")).not.toBeNull();
    await screen.findByText("Project workspaces");
    const configured = screen.getAllByTestId("detected-location").map((row) => within(row).queryByText("Configured") !== null);
    expect(configured).toEqual([true, false, false]);
    expect((screen.getByRole("button", { name: "Add 2 locations" }) as HTMLButtonElement).disabled).toBe(false);
  });
});
