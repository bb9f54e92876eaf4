import { useMemo } from "react";
import { useLoadouts } from "../../api/queries";
import type { LiveLoadouts } from "./libraryRules";

// The ids of the loadouts that exist, for the deployment rules; unknown until the list has been read.
export function useLiveLoadouts(): LiveLoadouts {
  const loadouts = useLoadouts().data;
  return useMemo(() => (loadouts ? new Set(loadouts.map((loadout) => loadout.id)) : undefined), [loadouts]);
}
