// Figures and dates of a registry listing.

// The web view's language as Intl takes it, else Intl's default: WebKitGTK hands on the POSIX locale's own name ("C"
// under LANG=C.UTF-8, Debian's default), which Intl refuses with an error that would stop the page from starting.
export function intlLocale(tag: string | undefined): string | undefined {
  if (!tag) return undefined;
  try {
    return Intl.getCanonicalLocales(tag)[0];
  } catch {
    return undefined;
  }
}

const compact = new Intl.NumberFormat(intlLocale(navigator.language), {
  notation: "compact",
  maximumFractionDigits: 1,
});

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
