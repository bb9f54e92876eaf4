import { Moon, Sun } from "lucide-react";
import { useTranslation } from "react-i18next";
import { useAppState } from "../../state/AppStateProvider";
import { ChoiceButton } from "./ChoiceButton";

export function ThemeTab() {
  const { t } = useTranslation();
  const { theme, setTheme } = useAppState();
  return (
    <div className="flex flex-col gap-4">
      <p className="text-sm text-text-dim">{t("settings.theme.description")}</p>
      <div className="grid max-w-md grid-cols-2 gap-2">
        <ChoiceButton active={theme === "dark"} onClick={() => setTheme("dark")}>
          <Moon size={15} aria-hidden="true" />
          {t("settings.theme.dark")}
        </ChoiceButton>
        <ChoiceButton active={theme === "light"} onClick={() => setTheme("light")}>
          <Sun size={15} aria-hidden="true" />
          {t("settings.theme.light")}
        </ChoiceButton>
      </div>
    </div>
  );
}
