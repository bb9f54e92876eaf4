// Rules on target paths that several views apply.

// A folder several agents read: a path with a component exactly ".agents", under either separator.
export function isSharedAgentsPath(path: string): boolean {
  return /(^|[/\\])\.agents([/\\]|$)/.test(path);
}

// A workspace's name: the last non-empty component of its root, or the root itself when it has none.
export function workspaceName(projectRoot: string): string {
  const parts = projectRoot.split(/[/\\]/).filter((part) => part !== "");
  return parts[parts.length - 1] ?? projectRoot;
}
