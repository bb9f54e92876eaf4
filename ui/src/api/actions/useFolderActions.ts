import * as commands from "../commands";
import { useAction, useActions } from "./useAction";

// The system's folder windows: a skill's or a target's folder opened, a folder picked.
export function useFolderActions() {
  const actions = useActions("folders");
  const openSkillFolder = useAction(actions, commands.openSkillFolder);
  const openTargetFolder = useAction(actions, commands.openTargetFolder);
  const pickFolder = useAction(actions, commands.pickFolder);
  return { openSkillFolder, openTargetFolder, pickFolder, ...actions.state };
}
