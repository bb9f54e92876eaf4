import { act, renderHook, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { deferred } from "../../testing/deferred";
import { installFakeBridge } from "../../testing/fakeBridge";
import { testProviders } from "../../testing/providers";
import * as commands from "../commands";
import { queryKeys } from "../queryKeys";
import { useDeploymentActions } from "./useDeploymentActions";
import { useLoadoutActions } from "./useLoadoutActions";

async function settle(promise: Promise<unknown>) {
  try {
    await promise;
    return null;
  } catch (reason) {
    return String(reason);
  }
}

describe("an action hook", () => {
  it("is pending until the last of its own overlapping actions ends; error is the failure of the one started last", async () => {
    const duplicated = deferred<unknown>();
    const removed = deferred<unknown>();
    const deleted = deferred<unknown>();
    const copy = { loadout: { id: "l2", name: "Copy" }, skills: [] };
    installFakeBridge({
      duplicate_loadout: () => duplicated.promise,
      remove_skill_from_loadout: () => removed.promise,
      delete_loadout: () => deleted.promise,
      list_loadouts: [],
    });
    const { wrapper, client } = testProviders();
    // Two views, each with its own instance: only the one that started an action is pending.
    const { result } = renderHook(() => ({ pane: useLoadoutActions(), other: useLoadoutActions() }), { wrapper });
    const state = () => [result.current.pane.isPending, result.current.pane.error, result.current.other.isPending];
    let runs: Promise<string | null>[] = [];
    act(() => {
      runs = [
        settle(result.current.pane.duplicateSelectedLoadout("l1")),
        settle(result.current.pane.removeSkillFromSelectedLoadout("l1", "s1")),
      ];
    });
    await waitFor(() => expect(state()).toEqual([true, null, false]));

    await act(async () => {
      removed.reject("IO error: Permission denied");
      expect(await runs[1]).toBe("IO error: Permission denied");
    });
    await waitFor(() => expect(state()).toEqual([true, "IO error: Permission denied", false]));

    await act(async () => {
      duplicated.resolve(copy);
      expect(await runs[0]).toBeNull();
    });
    await waitFor(() => expect(state()).toEqual([false, "IO error: Permission denied", false]));
    expect(client.getQueryData(queryKeys.loadoutDetail("l2"))).toEqual(copy);

    // A new start clears the error; an Error object fails with its text form.
    let run: Promise<string | null> = Promise.resolve(null);
    act(() => {
      run = settle(result.current.pane.deleteSelectedLoadout("l2"));
    });
    await waitFor(() => expect(state()).toEqual([true, null, false]));
    await act(async () => {
      deleted.reject(new Error("boom"));
      expect(await run).toBe("Error: boom");
    });
    await waitFor(() => expect(state()).toEqual([false, "Error: boom", false]));
  });
});

const result = { id: "d1", target_id: "t1", status: "success" };
const lists = { list_targets: [{ id: "t1" }], list_deployment_states: [{ skill_id: "s1" }], list_deployment_history: [] };

describe("runDeployment", () => {
  it("writes the three lists once the call has answered", async () => {
    const bridge = installFakeBridge({ clear_agent_deployment: result, ...lists });
    const { wrapper, client } = testProviders();
    const hook = renderHook(() => useDeploymentActions(), { wrapper });
    await act(() => hook.result.current.runDeployment(() => commands.clearAgentDeployment("gemini")));
    expect(bridge.calls[0]).toEqual({ command: "clear_agent_deployment", args: { agentId: "gemini" } });
    expect(bridge.commands().slice(1).sort()).toEqual(["list_deployment_history", "list_deployment_states", "list_targets"]);
    expect(client.getQueryData(queryKeys.deploymentStates)).toEqual(lists.list_deployment_states);
    expect(client.getQueryData(queryKeys.deploymentHistory(20))).toEqual([]);
  });

  it("re-reads the lists after a failed command and rejects with the command's text", async () => {
    const bridge = installFakeBridge({
      sync_loadout_to_target: () => Promise.reject("IO error: Permission denied"),
      ...lists,
    });
    const { wrapper, client } = testProviders();
    const hook = renderHook(() => useDeploymentActions(), { wrapper });
    let failure: string | null = null;
    await act(async () => {
      failure = await settle(hook.result.current.runDeployment(() => commands.syncLoadoutToTarget("l1", "t1")));
    });
    expect(failure).toBe("IO error: Permission denied");
    await waitFor(() => expect(hook.result.current.error).toBe("IO error: Permission denied"));
    expect(bridge.commands()).toContain("list_deployment_states");
    expect(client.getQueryData(queryKeys.targets)).toEqual(lists.list_targets);
  });
});

describe("addSelectedSkillsToLoadout", () => {
  it("fails with no skill ids and calls no command", async () => {
    const bridge = installFakeBridge({ list_loadouts: [] });
    const { wrapper } = testProviders();
    const hook = renderHook(() => useLoadoutActions(), { wrapper });
    let failure: string | null = null;
    await act(async () => {
      failure = await settle(hook.result.current.addSelectedSkillsToLoadout("l1", []));
    });
    expect(failure).toBe("Error: No skills were provided for the Loadout update");
    expect(bridge.calls).toEqual([]);
  });

  it("adds in order and writes the last answer", async () => {
    const details = ["a", "b"].map((n) => ({ loadout: { id: "l1", name: n }, skills: [] }));
    let next = 0;
    const bridge = installFakeBridge({ add_skill_to_loadout: () => details[next++], list_loadouts: [{ id: "l1" }] });
    const { wrapper, client } = testProviders();
    const hook = renderHook(() => useLoadoutActions(), { wrapper });
    await act(() => hook.result.current.addSelectedSkillsToLoadout("l1", ["s2", "s1"]));
    expect(bridge.calls.slice(0, 2).map((call) => call.args.skillId)).toEqual(["s2", "s1"]);
    expect(client.getQueryData(queryKeys.loadoutDetail("l1"))).toEqual(details[1]);
    expect(client.getQueryData(queryKeys.loadouts)).toEqual([{ id: "l1" }]);
  });
});

describe("organizeLoadouts", () => {
  it("asks in the interface language and writes every created and updated loadout's detail, then the list", async () => {
    const detail = (id: string) => ({ loadout: { id, name: id }, skills: [] });
    const answer = { created: [detail("new")], updated: [detail("old")] };
    const bridge = installFakeBridge({ generate_loadouts: answer, list_loadouts: [{ id: "new" }, { id: "old" }] });
    const { wrapper, client } = testProviders("zh");
    const hook = renderHook(() => useLoadoutActions(), { wrapper });
    await act(async () => {
      expect(await hook.result.current.organizeLoadouts()).toEqual(answer);
    });
    expect(bridge.calls[0]).toEqual({ command: "generate_loadouts", args: { locale: "zh" } });
    expect(["new", "old"].map((id) => client.getQueryData(queryKeys.loadoutDetail(id)))).toEqual([detail("new"), detail("old")]);
    expect(client.getQueryData(queryKeys.loadouts)).toEqual([{ id: "new" }, { id: "old" }]);
  });
});
