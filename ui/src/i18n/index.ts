import i18next, { type i18n } from "i18next";
import { initReactI18next } from "react-i18next";
import type { Locale } from "../api/types";
import { en } from "./en";
import { zh } from "./zh";

export const resources = {
  en: { translation: en },
  zh: { translation: zh },
} as const;

// The page's language tag, so that assistive technology and fonts follow the interface language.
export const htmlLang = (language: string) => (language === "zh" ? "zh-CN" : "en");

// One instance for the page. Values are inserted unescaped: React escapes every text it renders.
export function setUpI18n(language: Locale): i18n {
  if (i18next.isInitialized) {
    void i18next.changeLanguage(language);
    return i18next;
  }
  i18next.on("languageChanged", (language) => {
    document.documentElement.lang = htmlLang(language);
  });
  void i18next.use(initReactI18next).init({
    resources,
    lng: language,
    fallbackLng: "en",
    interpolation: { escapeValue: false },
    initAsync: false,
    saveMissing: true,
    missingKeyHandler: (_languages, _namespace, key) => {
      console.error(`Missing text for key "${key}"`);
    },
  });
  return i18next;
}

// The language commands take as their locale: the one i18next resolved, else the one it was set to.
export function currentLocale(instance: i18n): Locale {
  return (instance.resolvedLanguage ?? instance.language) === "zh" ? "zh" : "en";
}
