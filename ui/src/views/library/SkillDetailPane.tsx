// The skill pane of the detail column. Renders nothing yet.
export interface SkillDetailPaneProps {
  skillId: string;
  onBack: () => void;
}

export function SkillDetailPane(_props: SkillDetailPaneProps) {
  return null;
}
