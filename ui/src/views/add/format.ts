// Figures and dates of a registry listing.

const compact = new Intl.NumberFormat(navigator.language, { notation: "compact", maximumFractionDigits: 1 });

// In the web view's own locale: 1,234 reads 1.2K in English.
export function formatCompactNumber(value: number): string {
  return compact.format(value);
}

// "—" for an empty or unreadable date, and for the epoch, which the registry sends for "no date"; else numeric year,
// short month name and numeric day in that language.
export function formatShortDate(text: string | null | undefined, language: string): string {
  if (!text) return "—";
  const time = Date.parse(text);
  if (Number.isNaN(time) || time === 0) return "—";
  return new Date(time).toLocaleDateString(language, { year: "numeric", month: "short", day: "numeric" });
}
