import { useAppState } from "../state/AppStateProvider";
import { EmptyDetailPane } from "../views/library/EmptyDetailPane";
import { LoadoutDetailPane } from "../views/library/LoadoutDetailPane";
import { SkillDetailPane } from "../views/library/SkillDetailPane";
import { SkillMapPane } from "../views/skill-map/SkillMapPane";

// The pane of the detail column for the current selection. A pane stays mounted while the selection moves
// between records of its kind.
export function DetailPane() {
  const { selected, setSelected } = useAppState();
  const back = () => setSelected(null);
  switch (selected?.kind) {
    case "record":
      return <SkillDetailPane skillId={selected.item.id} onBack={back} />;
    case "loadout":
      return <LoadoutDetailPane loadoutId={selected.item.id} onBack={back} />;
    case "skillMap":
      return <SkillMapPane onBack={back} />;
    default:
      return <EmptyDetailPane />;
  }
}
