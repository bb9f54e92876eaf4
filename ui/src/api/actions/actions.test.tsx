import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { deferred } from "../../testing/deferred";
import { installFakeBridge } from "../../testing/fakeBridge";
import { testProviders } from "../../testing/providers";
import { queryKeys } from "../queryKeys";
import type { DeploymentRequest } from "./deploymentRequest";
import { useDeploymentActions } from "./useDeploymentActions";
import { useLoadoutActions } from "./useLoadoutActions";
import { usePendingRunner } from "./usePendingRunner";

async function settle(promise: Promise<unknown>) {
  try {
    await promise;
    return null;
  } catch (reason) {
    return String(reason);
  }
}

describe("usePendingRunner", () => {
  it("stays pending until the last of overlapping actions ends; error is the latest failure", async () => {
    const { result } = renderHook(() => usePendingRunner());
    const first = deferred<string>();
    const second = deferred<string>();
    let runs: Promise<string | null>[] = [];
    act(() => {
      runs = [settle(result.current.run(() => first.promise)), settle(result.current.run(() => second.promise))];
    });
    expect(result.current.isPending).toBe(true);

    await act(async () => {
      first.reject("first failed");
      await runs[0];
    });
    expect([result.current.isPending, result.current.error]).toEqual([true, "first failed"]);

    await act(async () => {
      second.resolve("done");
      await runs[1];
    });
    expect([result.current.isPending, result.current.error]).toEqual([false, "first failed"]);

    // A new start clears the error; an Error object fails with its text form.
    const third = deferred<string>();
    let run: Promise<string | null> = Promise.resolve(null);
    act(() => {
      run = settle(result.current.run(() => third.promise));
    });
    expect(result.current.error).toBeNull();
    await act(async () => {
      third.reject(new Error("boom"));
      expect(await run).toBe("Error: boom");
    });
    expect([result.current.isPending, result.current.error]).toEqual([false, "Error: boom"]);
  });
});

const result = { id: "d1", target_id: "t1", status: "success" };
const lists = { list_targets: [{ id: "t1" }], list_deployment_states: [{ skill_id: "s1" }], list_deployment_history: [] };

describe("runDeployment", () => {
  it.each([
    { request: { kind: "clearAgent", agentId: "claude" } },
    { request: { agentId: "claude" } },
    { request: { kind: "", agentId: "codex" } },
  ])("refuses $request.kind and sends nothing", async ({ request }) => {
    const bridge = installFakeBridge({ clear_agent_deployment: result, ...lists });
    const { wrapper } = testProviders();
    const hook = renderHook(() => useDeploymentActions(), { wrapper });
    let failure: string | null = null;
    await act(async () => {
      failure = await settle(hook.result.current.runDeployment(request as unknown as DeploymentRequest));
    });
    expect(failure).toMatch(/^Error: Unknown deployment request kind/);
    expect(bridge.calls).toEqual([]);
  });

  it("clears an agent only for the explicit kind, then writes the three lists", async () => {
    const bridge = installFakeBridge({ clear_agent_deployment: result, ...lists });
    const { wrapper, client } = testProviders();
    const hook = renderHook(() => useDeploymentActions(), { wrapper });
    await act(() => hook.result.current.runDeployment({ kind: "clearAgentDeployment", agentId: "gemini" }));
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
      failure = await settle(hook.result.current.runDeployment({ kind: "syncLoadoutToTarget", loadoutId: "l1", targetId: "t1" }));
    });
    expect(failure).toBe("IO error: Permission denied");
    expect(hook.result.current.error).toBe("IO error: Permission denied");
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
