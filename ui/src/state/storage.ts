// The interface's only persistent data lives in the web view's local storage; a refused storage reads as empty.

export const storageKeys = {
  language: "dornavelt-lang",
  theme: "dornavelt-theme",
  onboarding: "dornavelt-onboarding-v2-state",
  // An older cached Skill Map report: never written, only removed.
  legacySkillMapReport: "dv:skill-map-report",
} as const;

export function readStored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Storage may be refused (private mode, quota); the choice still holds for this page.
  }
}

export function removeStored(key: string): void {
  try {
    window.localStorage.removeItem(key);
  } catch {
    // Refused storage holds nothing to remove.
  }
}
