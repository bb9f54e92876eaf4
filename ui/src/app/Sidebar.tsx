import { Blocks, type LucideIcon, Plus, Rocket, Settings } from "lucide-react";
import { useTranslation } from "react-i18next";
import { useAppPaths } from "../api/queries";
import icon from "../assets/dornavelt-icon.png";
import { mergeClassNames } from "../lib/mergeClassNames";
import { type ActiveView, useAppState } from "../state/AppStateProvider";
import { APP_VERSION } from "./version";

const NAVIGATION: { view: ActiveView; label: "nav.skills" | "nav.addSkills" | "nav.deployment" | "nav.settings"; Icon: LucideIcon }[] = [
  { view: "main", label: "nav.skills", Icon: Blocks },
  { view: "add", label: "nav.addSkills", Icon: Plus },
  { view: "deployment", label: "nav.deployment", Icon: Rocket },
  { view: "settings", label: "nav.settings", Icon: Settings },
];

export function Sidebar() {
  const { t } = useTranslation();
  const { activeView, setActiveView, setSelected } = useAppState();
  const paths = useAppPaths();

  const open = (view: ActiveView) => {
    setActiveView(view);
    if (view === "add") setSelected(null);
  };

  return (
    <aside className="app-sidebar flex flex-col gap-6 overflow-y-auto px-4 pb-4">
      <div className="flex items-center gap-3">
        <img src={icon} alt="" width={44} height={44} className="size-11 rounded-xl" />
        <div className="min-w-0">
          <div className="truncate text-[15px] font-semibold text-text">{t("app.name")}</div>
          <div className="truncate text-[11px] font-medium tracking-wider text-text-faint uppercase">{t("app.subtitle")}</div>
        </div>
      </div>

      <nav className="flex flex-col gap-1">
        {NAVIGATION.map(({ view, label, Icon }) => {
          const current = view === activeView;
          return (
            <button
              key={view}
              type="button"
              aria-current={current ? "page" : undefined}
              onClick={() => open(view)}
              className={mergeClassNames(
                "flex items-center gap-3 rounded-lg px-3 py-2 text-left text-sm text-text-dim transition-colors hover:bg-text/5 hover:text-text",
                current && "bg-accent/15 text-text hover:bg-accent/15",
              )}
            >
              <Icon aria-hidden="true" className={mergeClassNames("size-4", current && "text-accent")} />
              <span>{t(label)}</span>
            </button>
          );
        })}
      </nav>

      <div className="mt-auto rounded-xl border border-text/10 bg-surface/60 p-3 text-xs">
        <div className="flex items-baseline justify-between gap-2">
          <span className="font-semibold text-text">{t("app.name")}</span>
          <span className="text-text-faint">{t("about.version", { version: APP_VERSION })}</span>
        </div>
        <div className="my-3 border-t border-text/10" />
        <div className="text-text-faint">{t("sidebar.vault")}</div>
        <code className="mt-1 block font-mono text-[11px] break-all text-text-dim" data-testid="vault-path">
          {paths.data ? paths.data.vault_path : t("sidebar.loading")}
        </code>
      </div>
    </aside>
  );
}
