// The detail column with nothing selected. Renders nothing yet.
export function EmptyDetailPane() {
  return null;
}
