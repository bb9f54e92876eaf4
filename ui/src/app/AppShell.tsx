import { useCallback, useState } from "react";
import { useTranslation } from "react-i18next";
import { useVaultSkills } from "../api/queries";
import { useLocale } from "../i18n/useLocale";
import { useAppState } from "../state/AppStateProvider";
import { AddSkillsView } from "../views/add/AddSkillsView";
import { DeployView } from "../views/deploy/DeployView";
import { SkillLibraryView } from "../views/library/SkillLibraryView";
import { SettingsView } from "../views/settings/SettingsView";
import { FirstImportAnalysisPane } from "../views/skill-map/FirstImportAnalysisPane";
import { summarisedCount } from "../views/skill-map/firstImportProgress";
import { DetailPane } from "./DetailPane";
import { DetailResizeHandle } from "./DetailResizeHandle";
import { DETAIL_WIDTH_DEFAULT } from "./detailWidth";
import { Sidebar } from "./Sidebar";
import { Toast } from "./Toast";
import { useDeploymentEvents } from "./useDeploymentEvents";
import { useSummaryJobAtLaunch } from "./useSummaryJobAtLaunch";

const SIDEBAR_WIDTH = 220;
const HANDLE_WIDTH = 8;

function MainView() {
  const { activeView } = useAppState();
  switch (activeView) {
    case "add":
      return <AddSkillsView />;
    case "deployment":
      return <DeployView />;
    case "settings":
      return <SettingsView />;
    default:
      return <SkillLibraryView />;
  }
}

export function AppShell({ firstImportSkillIds }: { firstImportSkillIds: string[] }) {
  const { t } = useTranslation();
  const locale = useLocale();
  const { activeView, notify } = useAppState();
  const [detailWidth, setDetailWidth] = useState(DETAIL_WIDTH_DEFAULT);
  const [continued, setContinued] = useState(false);

  const announce = useCallback(
    () => notify(t("firstImportAnalysis.completedToast", { count: firstImportSkillIds.length })),
    [notify, t, firstImportSkillIds.length],
  );
  const skills = useVaultSkills();
  const summarised = summarisedCount(firstImportSkillIds, skills.data ?? []);
  const job = useSummaryJobAtLaunch(firstImportSkillIds, locale, summarised, announce);
  useDeploymentEvents();

  const library = activeView === "main";
  const showFirstImport =
    firstImportSkillIds.length > 0 && !continued && !job.firstImportComplete && !job.unavailable;
  const columns = library
    ? `${SIDEBAR_WIDTH}px minmax(380px, 1fr) ${HANDLE_WIDTH}px ${detailWidth}px`
    : `${SIDEBAR_WIDTH}px minmax(0, 1fr)`;

  return (
    <div
      className={library ? "app-shell app-shell-main" : "app-shell app-shell-settings"}
      style={{ gridTemplateColumns: columns }}
    >
      <Sidebar />
      <main className="app-main">
        <MainView />
        <Toast style={{ left: SIDEBAR_WIDTH, right: library ? HANDLE_WIDTH + detailWidth : 0 }} />
      </main>
      {library && (
        <>
          <DetailResizeHandle width={detailWidth} onWidthChange={setDetailWidth} />
          <section className="app-detail">
            {showFirstImport ? (
              <FirstImportAnalysisPane
                importedSkillIds={firstImportSkillIds}
                status={job.status}
                error={job.error}
                isRetrying={job.isRetrying}
                onRetry={() => void job.retry()}
                onContinue={() => setContinued(true)}
              />
            ) : (
              <DetailPane />
            )}
          </section>
        </>
      )}
    </div>
  );
}
