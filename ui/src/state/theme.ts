import { readStored, storageKeys, writeStored } from "./storage";

export type Theme = "dark" | "light";

export function storedTheme(): Theme {
  return readStored(storageKeys.theme) === "light" ? "light" : "dark";
}

export function applyTheme(theme: Theme): void {
  document.body.dataset.appTheme = theme;
  document.documentElement.style.colorScheme = theme;
}

export function storeTheme(theme: Theme): void {
  writeStored(storageKeys.theme, theme);
}
