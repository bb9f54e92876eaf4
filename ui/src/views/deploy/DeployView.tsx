// The Deploy view: agent folders and project workspaces. Renders nothing yet.
export function DeployView() {
  return null;
}
