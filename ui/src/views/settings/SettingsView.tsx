import { Globe, Sun } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { mergeClassNames } from "../../lib/mergeClassNames";
import { ImportSkillsTab } from "./ImportSkillsTab";
import { LanguageTab } from "./LanguageTab";
import { ThemeTab } from "./ThemeTab";

type Tab = "import" | "language" | "theme";

export function SettingsView() {
  const { t } = useTranslation();
  const [tab, setTab] = useState<Tab>("import");
  const tabs = [
    { id: "import", label: t("settings.tabs.import"), Icon: null },
    { id: "language", label: t("settings.tabs.language"), Icon: Globe },
    { id: "theme", label: t("settings.tabs.theme"), Icon: Sun },
  ] as const;

  return (
    <div className="mx-auto flex w-full max-w-[1120px] flex-col gap-6 p-8">
      <h1 className="text-xl font-semibold text-text">{t("settings.title")}</h1>
      <div role="tablist" className="settings-panel flex w-fit gap-1 rounded-xl border border-text/10 bg-surface/60 p-1">
        {tabs.map(({ id, label, Icon }) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            onClick={() => setTab(id)}
            className={mergeClassNames(
              "inline-flex items-center gap-2 rounded-lg px-3 py-1.5 text-sm text-text-dim hover:text-text",
              tab === id && "bg-accent/15 text-accent hover:text-accent",
            )}
          >
            {Icon && <Icon size={15} aria-hidden="true" />}
            {label}
          </button>
        ))}
      </div>
      <div role="tabpanel">
        {tab === "import" && <ImportSkillsTab />}
        {tab === "language" && <LanguageTab />}
        {tab === "theme" && <ThemeTab />}
      </div>
    </div>
  );
}
