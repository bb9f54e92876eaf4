import { FileText, FolderOpen } from "lucide-react";
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { useFolderActions } from "../../api/actions/useFolderActions";
import * as commands from "../../api/commands";
import { useDeploymentStates, useSkillDetail, useTargets } from "../../api/queries";
import type { DeploymentState, TargetRecord } from "../../api/types";
import { AgentIcon } from "../../components/AgentIcon";
import { agentColorClasses, agentDisplayName } from "../../components/agents";
import { mergeClassNames } from "../../lib/mergeClassNames";
import { useAppState } from "../../state/AppStateProvider";
import { BusyButton } from "./BusyButton";
import { DetailListSection, DetailSection } from "./DetailSection";
import { EmptyDetailPane } from "./EmptyDetailPane";
import {
  agentsWithTargets,
  cleanSlashCommands,
  primaryTarget,
  statesOfTarget,
  targetStatus,
  targetStatusWord,
  type TargetStatusWord,
} from "./libraryRules";
import { BackButton, PaneSpinner } from "./PaneParts";
import { SkillCommandsSection } from "./SkillCommandsSection";
import { SkillDocumentDialog } from "./SkillDocumentDialog";
import { SkillSummarySection } from "./SkillSummarySection";
import { useLiveLoadouts } from "./useLiveLoadouts";
import { useReportedDeployment, useReportFailure } from "./useReportedActions";
import { type WorkspaceButton, WorkspaceDeploySection } from "./WorkspaceDeploySection";

const STATUS_TEXT = {
  deployed: "detail.deployed",
  stale: "detail.stale",
  loadoutOnly: "detail.deployedByLoadout",
  deploy: "detail.deploy",
} as const satisfies Record<TargetStatusWord, string>;

const WORKSPACE_LOOK: Record<TargetStatusWord, WorkspaceButton["look"]> = {
  deployed: "on",
  stale: "faded",
  loadoutOnly: "muted",
  deploy: "plain",
};

const iconButton =
  "flex size-8 shrink-0 items-center justify-center rounded-lg text-text-dim hover:bg-text/5 hover:text-text aria-expanded:bg-accent/15 aria-expanded:text-accent";

export type SkillDetailPaneProps = { skillId: string; onBack: () => void };

export function SkillDetailPane({ skillId, onBack }: SkillDetailPaneProps) {
  const { t } = useTranslation();
  const detailQuery = useSkillDetail(skillId);
  const { activeView } = useAppState();
  const states = useDeploymentStates({ joinsView: activeView === "main" }).data;
  const targets = useTargets().data;
  const { openSkillFolder } = useFolderActions();
  const report = useReportFailure();
  const [documentOpen, setDocumentOpen] = useState(false);

  if (detailQuery.isPending) return <PaneSpinner />;
  const detail = detailQuery.data;
  if (!detail) return <EmptyDetailPane />;
  const { skill, usage } = detail;
  const summary = skill.summary;

  return (
    <div className="px-6 pb-10">
      <header className="flex items-center gap-2">
        <BackButton onBack={onBack} />
        <h2 className="min-w-0 flex-1 truncate text-lg font-semibold text-text">{skill.name}</h2>
        <button
          type="button"
          title={t("detail.openInFinder")}
          aria-label={t("detail.openInFinder")}
          onClick={() => openSkillFolder(skillId).catch(report)}
          className={iconButton}
        >
          <FolderOpen aria-hidden="true" className="size-4" />
        </button>
        <button
          type="button"
          title={t("detail.skillMdDoc")}
          aria-label={t("detail.skillMdDoc")}
          aria-expanded={documentOpen}
          onClick={() => setDocumentOpen((open) => !open)}
          className={iconButton}
        >
          <FileText aria-hidden="true" className="size-4" />
        </button>
      </header>

      <SkillSummarySection skill={skill} />

      {summary ? (
        <>
          <DetailListSection title={t("detail.whenToUse")} items={summary.when_to_use} />
          <DetailListSection title={t("detail.exampleRequests")} items={summary.example_requests} />
          <DetailListSection title={t("detail.requirements")} items={summary.requirements} />
        </>
      ) : (
        <DetailSection title={t("detail.triggers")}>
          {usage.triggers.length > 0 ? (
            <ul className="list-disc space-y-1.5 pl-5 text-sm text-text-dim">
              {usage.triggers.map((trigger, index) => (
                <li key={index}>{trigger}</li>
              ))}
            </ul>
          ) : (
            <p className="text-sm text-text-faint italic">{t("detail.activatedWhenRelevant")}</p>
          )}
        </DetailSection>
      )}

      <SkillCommandsSection skillId={skillId} commands={cleanSlashCommands(summary)} />

      {!summary && usage.examples.length > 0 && (
        <DetailSection title={t("detail.examples")} variant="compact">
          <div className="flex flex-col gap-2">
            {usage.examples.map((example, index) => (
              <div key={index} className="rounded-lg border border-text/10 bg-surface/60 p-3">
                <p className="mb-1 text-xs font-bold text-text">{example.title}</p>
                <pre className="font-mono text-xs whitespace-pre-wrap break-words text-text-dim">{example.content}</pre>
              </div>
            ))}
          </div>
        </DetailSection>
      )}

      <SkillDeployment skillId={skillId} states={states ?? []} targets={targets ?? []} />

      <SkillDocumentDialog
        open={documentOpen}
        title={t("detail.skillMdDoc")}
        subtitle={skill.name}
        markdown={detail.skill_md}
        closeLabel={t("detail.cancel")}
        onOpenChange={setDocumentOpen}
      />
    </div>
  );
}

type SkillDeploymentProps = { skillId: string; states: readonly DeploymentState[]; targets: readonly TargetRecord[] };

// The operations panel: one button per agent (acting on its primary target) and one per workspace target.
function SkillDeployment({ skillId, states, targets }: SkillDeploymentProps) {
  const { t } = useTranslation();
  const { deploy, isPending, busyKey } = useReportedDeployment();
  const agents = useMemo(() => agentsWithTargets(targets), [targets]);
  const live = useLiveLoadouts();
  const wordOn = (targetId: string | undefined) =>
    targetStatusWord(targetStatus(statesOfTarget(states, targetId), skillId, live));

  const workspaceButton = (target: TargetRecord): WorkspaceButton => {
    const word = wordOn(target.id);
    const undeploy = word === "deployed" || word === "stale";
    const key = `target:${target.id}`;
    return {
      status: t(STATUS_TEXT[word]),
      look: WORKSPACE_LOOK[word],
      disabled: isPending || word === "loadoutOnly",
      busy: busyKey === key,
      onClick: () => deploy(key, () => (undeploy ? commands.undeploySkillFromTarget : commands.deploySkillToTarget)(skillId, target.id)),
    };
  };

  return (
    <>
      <DetailSection title={t("detail.agentDeployment")} variant="operation">
        <div className="grid grid-cols-2 gap-2">
          {agents.map((agentId) => {
            const word = wordOn(primaryTarget(targets, agentId)?.id);
            const undeploy = word === "deployed" || word === "stale";
            const key = `agent:${agentId}`;
            return (
              <BusyButton
                key={agentId}
                data-agent={agentId}
                busy={busyKey === key}
                disabled={isPending || word === "loadoutOnly"}
                onClick={() => deploy(key, () => (undeploy ? commands.undeploySkillFromAgent : commands.deploySkillToAgent)(skillId, agentId))}
                className={mergeClassNames(
                  "flex min-w-0 items-center gap-2.5 rounded-lg border px-3 py-2 text-left transition-colors disabled:opacity-45",
                  word === "deployed" && agentColorClasses(agentId),
                  word === "stale" && [agentColorClasses(agentId), "opacity-70"],
                  word === "loadoutOnly" && "border-text/5 text-text-faint",
                  word === "deploy" && "border-text/10 text-text-dim hover:border-text/25 hover:text-text",
                )}
              >
                <AgentIcon agentId={agentId} size={17} />
                <span className="min-w-0 flex-1">
                  <span className="block truncate text-xs font-medium">{agentDisplayName(agentId)}</span>
                  <span className="block truncate text-[11px] opacity-80">{t(STATUS_TEXT[word])}</span>
                </span>
              </BusyButton>
            );
          })}
        </div>
      </DetailSection>
      <WorkspaceDeploySection targets={targets} buttonFor={workspaceButton} />
    </>
  );
}
