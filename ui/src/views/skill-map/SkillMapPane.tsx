// The Skill Map pane: the library grouped by category. Renders nothing yet.
export interface SkillMapPaneProps {
  onBack: () => void;
}

export function SkillMapPane(_props: SkillMapPaneProps) {
  return null;
}
