// The Skill Library view: search, loadout chips and the list of skills. Renders nothing yet.
export function SkillLibraryView() {
  return null;
}
