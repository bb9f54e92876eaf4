// The loadout pane of the detail column. Renders nothing yet.
export interface LoadoutDetailPaneProps {
  loadoutId: string;
  onBack: () => void;
}

export function LoadoutDetailPane(_props: LoadoutDetailPaneProps) {
  return null;
}
