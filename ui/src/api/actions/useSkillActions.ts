import { useQueryClient } from "@tanstack/react-query";
import { useLocale } from "../../i18n/useLocale";
import * as commands from "../commands";
import { queryKeys } from "../queryKeys";
import { useAction, useActions } from "./useAction";

export function useSkillActions() {
  const locale = useLocale();
  const client = useQueryClient();
  const actions = useActions("skills");
  const refreshSummary = useAction(actions, async (skillId: string) => {
    await commands.refreshSkillSummary(skillId, locale);
    // The skills root covers every skills list and this skill's detail, also once another skill is shown.
    await client.invalidateQueries({ queryKey: queryKeys.skillsRoot });
  });
  return { refreshSummary, ...actions.state };
}
