import { useTranslation } from "react-i18next";
import type { Locale } from "../../api/types";
import { useLocale } from "../../i18n/useLocale";
import { storageKeys, writeStored } from "../../state/storage";
import { ChoiceButton } from "./ChoiceButton";

const LANGUAGES: Locale[] = ["en", "zh"];

export function LanguageTab() {
  const { t, i18n } = useTranslation();
  const current = useLocale();

  const choose = (language: Locale) => {
    void i18n.changeLanguage(language);
    writeStored(storageKeys.language, language);
  };

  return (
    <div className="flex flex-col gap-4">
      <p className="text-sm text-text-dim">{t("settings.language.description")}</p>
      <div className="grid max-w-md grid-cols-2 gap-2">
        {LANGUAGES.map((language) => (
          <ChoiceButton key={language} active={current === language} onClick={() => choose(language)}>
            {t(`settings.language.${language}`)}
          </ChoiceButton>
        ))}
      </div>
    </div>
  );
}
