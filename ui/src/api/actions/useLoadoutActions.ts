import * as commands from "../commands";
import { queryKeys } from "../queryKeys";
import type { CreateLoadoutRequest, LoadoutDetail, MoveDirection, UpdateLoadoutRequest } from "../types";
import { useActionHook } from "./usePendingRunner";

export const NO_SKILLS_FOR_LOADOUT_MESSAGE = "No skills were provided for the Loadout update";

export function useLoadoutActions() {
  return useActionHook((run, client) => {
    const refresh = async () => {
      const loadouts = await commands.listLoadouts();
      client.setQueryData(queryKeys.loadouts, loadouts);
      void client.invalidateQueries({ queryKey: queryKeys.loadoutOrganizationStatusRoot });
      return loadouts;
    };
    // Writes the changed loadout's detail, then re-reads the list.
    const change = (send: () => Promise<LoadoutDetail>) =>
      run(async () => {
        const detail = await send();
        client.setQueryData(queryKeys.loadoutDetail(detail.loadout.id), detail);
        return { detail, loadouts: await refresh() };
      });
    return {
      refreshLoadouts: () => run(refresh),
      createLoadoutFromSelection: (request: CreateLoadoutRequest) => change(() => commands.createLoadout(request)),
      saveLoadoutMetadata: (request: UpdateLoadoutRequest) => change(() => commands.updateLoadout(request)),
      duplicateSelectedLoadout: (loadoutId: string) => change(() => commands.duplicateLoadout(loadoutId)),
      deleteSelectedLoadout: (loadoutId: string) =>
        run(async () => {
          await commands.deleteLoadout(loadoutId);
          client.removeQueries({ queryKey: queryKeys.loadoutDetail(loadoutId), exact: true });
          return refresh();
        }),
      addSelectedSkillsToLoadout: (loadoutId: string, skillIds: string[]) =>
        change(async () => {
          if (skillIds.length === 0) throw new Error(NO_SKILLS_FOR_LOADOUT_MESSAGE);
          let detail: LoadoutDetail | undefined;
          for (const skillId of skillIds) detail = await commands.addSkillToLoadout(loadoutId, skillId);
          return detail as LoadoutDetail;
        }),
      removeSkillFromSelectedLoadout: (loadoutId: string, skillId: string) =>
        change(() => commands.removeSkillFromLoadout(loadoutId, skillId)),
      moveSkillInSelectedLoadout: (loadoutId: string, skillId: string, direction: MoveDirection) =>
        change(() => commands.moveLoadoutSkill(loadoutId, skillId, direction)),
    };
  });
}
