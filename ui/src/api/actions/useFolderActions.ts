import * as commands from "../commands";
import { useAction, useActionKey, useActionState } from "./useAction";

// The system's folder windows: a skill's or a target's folder opened, a folder picked.
export function useFolderActions() {
  const key = useActionKey("folders");
  const openSkillFolder = useAction(key, commands.openSkillFolder);
  const openTargetFolder = useAction(key, commands.openTargetFolder);
  const pickFolder = useAction(key, commands.pickFolder);
  return { openSkillFolder, openTargetFolder, pickFolder, ...useActionState(key) };
}
