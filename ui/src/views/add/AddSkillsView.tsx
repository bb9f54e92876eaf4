// The Add Skills view: online directory, local import and links. Renders nothing yet.
export function AddSkillsView() {
  return null;
}
