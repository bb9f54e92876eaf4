// Settings: import, language and theme. Renders nothing yet.
export function SettingsView() {
  return null;
}
