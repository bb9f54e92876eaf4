import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import * as commands from "../../api/commands";
import { useLoadoutActions } from "../../api/actions/useLoadoutActions";
import { useDeploymentStates, useLoadoutDetail, useTargets, useVaultSkills } from "../../api/queries";
import type { DeploymentState, LoadoutDetail, TargetRecord } from "../../api/types";
import { AgentIcon } from "../../components/AgentIcon";
import { agentColorClasses, agentDisplayName } from "../../components/agents";
import { ConfirmDialog } from "../../components/modal/ConfirmDialog";
import { mergeClassNames } from "../../lib/mergeClassNames";
import { useAppState } from "../../state/AppStateProvider";
import { BusyButton } from "./BusyButton";
import { DetailSection } from "./DetailSection";
import { EmptyDetailPane } from "./EmptyDetailPane";
import { agentsWithTargets, primaryTarget, statesOfTarget, syncBadge, syncBadgeWord } from "./libraryRules";
import { LoadoutActionsMenu } from "./LoadoutActionsMenu";
import { LoadoutMembersSection } from "./LoadoutMembersSection";
import { BackButton, PaneSpinner } from "./PaneParts";
import { RenameLoadoutDialog } from "./RenameLoadoutDialog";
import { useReportedDeployment, useReportFailure } from "./useReportedActions";
import { type WorkspaceButton, WorkspaceDeploySection } from "./WorkspaceDeploySection";

const SYNC_TEXT = { synced: "detail.synced", stale: "detail.stale", sync: "detail.sync" } as const;
const SYNC_LOOK = { synced: "on", stale: "faded", sync: "plain" } as const;

export type LoadoutDetailPaneProps = { loadoutId: string; onBack: () => void };

export function LoadoutDetailPane({ loadoutId, onBack }: LoadoutDetailPaneProps) {
  const { t } = useTranslation();
  const { activeView, activeLoadoutFilter, setActiveLoadoutFilter, setSelected } = useAppState();
  const detailQuery = useLoadoutDetail(loadoutId);
  const skills = useVaultSkills().data;
  const states = useDeploymentStates({ joinsView: activeView === "main" }).data;
  const targets = useTargets().data;
  const actions = useLoadoutActions();
  const report = useReportFailure();
  const [renameOpen, setRenameOpen] = useState(false);
  const [deleteOpen, setDeleteOpen] = useState(false);

  if (detailQuery.isPending) return <PaneSpinner />;
  const detail = detailQuery.data;
  if (!detail) return <EmptyDetailPane />;
  const { loadout } = detail;

  const rename = (name: string) =>
    actions
      .saveLoadoutMetadata({ id: loadout.id, name, icon: loadout.icon === "" ? null : loadout.icon })
      .then(() => setRenameOpen(false), report);
  const remove = () =>
    actions.deleteSelectedLoadout(loadout.id).then(() => {
      setDeleteOpen(false);
      setSelected(null);
      // A filter on a loadout that no longer exists would keep asking for it.
      if (activeLoadoutFilter === loadout.id) setActiveLoadoutFilter(null);
    }, report);

  return (
    <div className="px-6 pb-10">
      <header className="flex items-center gap-3">
        <BackButton onBack={onBack} />
        <span aria-hidden="true" className="flex size-10 shrink-0 items-center justify-center rounded-xl border border-text/10 bg-surface/70 text-xl">
          {loadout.icon === "" ? "📦" : loadout.icon}
        </span>
        <div className="min-w-0 flex-1">
          <h2 className="truncate text-lg font-semibold text-text">{loadout.name}</h2>
          <p className="text-xs text-text-dim">{t("detail.skillCount", { count: loadout.skill_count })}</p>
        </div>
        <LoadoutActionsMenu
          disabled={actions.isPending}
          onRename={() => setRenameOpen(true)}
          onDuplicate={() => actions.duplicateSelectedLoadout(loadout.id).catch(report)}
          onDelete={() => setDeleteOpen(true)}
        />
      </header>

      {loadout.scenario_goal && <p className="mt-4 max-w-[70ch] text-sm leading-relaxed text-text-dim">{loadout.scenario_goal}</p>}

      <LoadoutMembersSection
        detail={detail}
        skills={skills}
        pending={actions.isPending}
        onRemove={(skillId) => actions.removeSkillFromSelectedLoadout(loadout.id, skillId).catch(report)}
        onAdd={(skillId) => actions.addSelectedSkillsToLoadout(loadout.id, [skillId]).catch(report)}
      />

      <LoadoutDeployment detail={detail} states={states ?? []} targets={targets ?? []} />

      <RenameLoadoutDialog
        open={renameOpen}
        initialName={loadout.name}
        isPending={actions.isPending}
        onConfirm={(name) => void rename(name)}
        onOpenChange={setRenameOpen}
      />
      <ConfirmDialog
        open={deleteOpen}
        title={t("detail.confirmDelete", { name: loadout.name })}
        description={t("detail.confirmDeleteDescription")}
        confirmLabel={t("detail.deleteLoadout")}
        cancelLabel={t("detail.cancel")}
        variant="danger"
        isPending={actions.isPending}
        onConfirm={() => void remove()}
        onOpenChange={setDeleteOpen}
      />
    </div>
  );
}

type LoadoutDeploymentProps = { detail: LoadoutDetail; states: readonly DeploymentState[]; targets: readonly TargetRecord[] };

// Sync buttons per agent, judged on the agent's primary target (the one a click syncs), and per workspace target.
function LoadoutDeployment({ detail, states, targets }: LoadoutDeploymentProps) {
  const { t } = useTranslation();
  const { deploy, isPending, busyKey } = useReportedDeployment();
  const agents = useMemo(() => agentsWithTargets(targets), [targets]);
  const loadoutId = detail.loadout.id;
  const wordOn = (targetId: string | undefined) => syncBadgeWord(syncBadge(detail, statesOfTarget(states, targetId)));

  const workspaceButton = (target: TargetRecord): WorkspaceButton => {
    const word = wordOn(target.id);
    const send = word === "synced" ? commands.undeployLoadoutFromTarget : commands.syncLoadoutToTarget;
    const key = `target:${target.id}`;
    return {
      status: t(SYNC_TEXT[word]),
      look: SYNC_LOOK[word],
      disabled: isPending,
      busy: busyKey === key,
      onClick: () => deploy(key, () => send(loadoutId, target.id)),
    };
  };

  return (
    <>
      <DetailSection title={t("detail.deployLoadout")} variant="operation">
        <div className="grid grid-cols-3 gap-2">
          {agents.map((agentId) => {
            const word = wordOn(primaryTarget(targets, agentId)?.id);
            const key = `agent:${agentId}`;
            return (
              <BusyButton
                key={agentId}
                data-agent={agentId}
                title={agentDisplayName(agentId)}
                aria-label={`${agentDisplayName(agentId)}: ${t(SYNC_TEXT[word])}`}
                busy={busyKey === key}
                disabled={isPending}
                onClick={() =>
                  deploy(key, () => (word === "synced" ? commands.undeployLoadoutFromAgent : commands.syncLoadoutToAgent)(loadoutId, agentId))
                }
                className={mergeClassNames(
                  "flex min-w-0 items-center gap-2 rounded-lg border px-2.5 py-2 text-left text-xs transition-colors disabled:opacity-45",
                  word === "synced" && [agentColorClasses(agentId), "hover:border-danger/40 hover:bg-danger/10 hover:text-danger"],
                  word === "stale" && [agentColorClasses(agentId), "opacity-70"],
                  word === "sync" && "border-text/10 text-text-dim hover:border-text/25 hover:text-text",
                )}
              >
                <AgentIcon agentId={agentId} size={16} />
                <span className="min-w-0 flex-1 truncate font-medium">{t(SYNC_TEXT[word])}</span>
              </BusyButton>
            );
          })}
        </div>
      </DetailSection>
      <WorkspaceDeploySection targets={targets} buttonFor={workspaceButton} />
    </>
  );
}
