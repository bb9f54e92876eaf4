import type { Locale } from "../api/types";

// The stored choice wins; else Chinese when any preferred browser language is Chinese; else English.
export function detectLanguage(
  stored: string | null,
  preferred: readonly string[] | undefined,
  single: string | undefined,
): Locale {
  if (stored === "en" || stored === "zh") return stored;
  const languages = preferred && preferred.length > 0 ? preferred : single ? [single] : [];
  return languages.some((language) => language.toLowerCase().startsWith("zh")) ? "zh" : "en";
}
