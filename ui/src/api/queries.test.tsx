import { act, renderHook, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../testing/fakeBridge";
import { testProviders } from "../testing/providers";
import { useDeploymentStates, useVaultSkills } from "./queries";
import { queryKeys } from "./queryKeys";

const settled = () => act(async () => {});
const reads = (bridge: ReturnType<typeof installFakeBridge>, command: string) =>
  bridge.commands().filter((sent) => sent === command).length;

describe("the lists that grow with the library", () => {
  it("reads the states again for a view that appears, not for a pane that joins it", async () => {
    const bridge = installFakeBridge({ list_deployment_states: [{ skill_id: "s1" }] });
    const { wrapper } = testProviders();
    const view = renderHook(() => useDeploymentStates(), { wrapper });
    await waitFor(() => expect(view.result.current.isSuccess).toBe(true));

    const joining = renderHook(() => useDeploymentStates({ joinsView: true }), { wrapper });
    await settled();
    expect(joining.result.current.data).toEqual([{ skill_id: "s1" }]);
    expect(reads(bridge, "list_deployment_states")).toBe(1);
    view.unmount();
    joining.unmount();
    // Cached but not shown by any view: a pane on its own, or the view coming back, reads them.
    renderHook(() => useDeploymentStates(), { wrapper });
    await settled();
    expect(reads(bridge, "list_deployment_states")).toBe(2);
  });

  it("reads the skills once for the shell and again only when they change", async () => {
    const bridge = installFakeBridge({ list_vault_skills: [{ id: "s1" }] });
    const { wrapper, client } = testProviders();
    const shell = renderHook(() => useVaultSkills(), { wrapper });
    await waitFor(() => expect(shell.result.current.isSuccess).toBe(true));

    const view = renderHook(() => useVaultSkills(), { wrapper });
    await settled();
    expect(view.result.current.data).toEqual([{ id: "s1" }]);
    expect(reads(bridge, "list_vault_skills")).toBe(1);
    await act(() => client.invalidateQueries({ queryKey: queryKeys.skillsRoot }));
    expect(reads(bridge, "list_vault_skills")).toBe(2);
  });
});
