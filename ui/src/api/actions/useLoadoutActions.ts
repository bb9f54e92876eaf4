import { useQueryClient } from "@tanstack/react-query";
import { useLocale } from "../../i18n/useLocale";
import * as commands from "../commands";
import { queryKeys } from "../queryKeys";
import type { CreateLoadoutRequest, LoadoutDetail, UpdateLoadoutRequest } from "../types";
import { storeIn, useAction, useActions } from "./useAction";

export const NO_SKILLS_FOR_LOADOUT_MESSAGE = "No skills were provided for the Loadout update";

export function useLoadoutActions() {
  const locale = useLocale();
  const client = useQueryClient();
  const actions = useActions("loadouts");
  const refresh = async () => {
    const loadouts = await storeIn(client, queryKeys.loadouts, commands.listLoadouts());
    void client.invalidateQueries({ queryKey: queryKeys.loadoutOrganizationStatusRoot });
    return loadouts;
  };
  const writeDetail = (detail: LoadoutDetail) => client.setQueryData(queryKeys.loadoutDetail(detail.loadout.id), detail);
  // Writes the changed loadout's detail, then re-reads the list.
  const change = async (send: () => Promise<LoadoutDetail>) => {
    const detail = await send();
    writeDetail(detail);
    return { detail, loadouts: await refresh() };
  };

  const createLoadoutFromSelection = useAction(actions, (request: CreateLoadoutRequest) =>
    change(() => commands.createLoadout(request)),
  );
  const saveLoadoutMetadata = useAction(actions, (request: UpdateLoadoutRequest) =>
    change(() => commands.updateLoadout(request)),
  );
  const duplicateSelectedLoadout = useAction(actions, (loadoutId: string) =>
    change(() => commands.duplicateLoadout(loadoutId)),
  );
  const deleteSelectedLoadout = useAction(actions, async (loadoutId: string) => {
    await commands.deleteLoadout(loadoutId);
    client.removeQueries({ queryKey: queryKeys.loadoutDetail(loadoutId), exact: true });
    return refresh();
  });
  const addSelectedSkillsToLoadout = useAction(actions, (loadoutId: string, skillIds: string[]) =>
    change(async () => {
      if (skillIds.length === 0) throw new Error(NO_SKILLS_FOR_LOADOUT_MESSAGE);
      let detail: LoadoutDetail | undefined;
      for (const skillId of skillIds) detail = await commands.addSkillToLoadout(loadoutId, skillId);
      return detail as LoadoutDetail;
    }),
  );
  const removeSkillFromSelectedLoadout = useAction(actions, (loadoutId: string, skillId: string) =>
    change(() => commands.removeSkillFromLoadout(loadoutId, skillId)),
  );
  // The analysis service organises the library; a pane already showing one of its loadouts shows the new members.
  const organizeLoadouts = useAction(actions, async () => {
    const result = await commands.generateLoadouts(locale);
    for (const detail of [...result.created, ...result.updated]) writeDetail(detail);
    await refresh();
    return result;
  });
  return {
    createLoadoutFromSelection,
    saveLoadoutMetadata,
    duplicateSelectedLoadout,
    deleteSelectedLoadout,
    addSelectedSkillsToLoadout,
    removeSkillFromSelectedLoadout,
    organizeLoadouts,
    ...actions.state,
  };
}
