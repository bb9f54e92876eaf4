import { Layers } from "lucide-react";
import { useTranslation } from "react-i18next";
import type { TargetRecord } from "../../api/types";
import { AgentIcon } from "../../components/AgentIcon";
import { mergeClassNames } from "../../lib/mergeClassNames";
import { BusyButton } from "./BusyButton";
import { DetailSection } from "./DetailSection";
import { projectGroups, workspaceTargetLabel } from "./libraryRules";

export type WorkspaceButton = {
  status: string;
  look: "on" | "faded" | "muted" | "plain";
  disabled: boolean;
  busy: boolean;
  onClick: () => void;
};

const LOOK: Record<WorkspaceButton["look"], string> = {
  on: "border-accent/40 bg-accent/10 text-accent",
  faded: "border-accent/30 bg-accent/5 text-accent/70",
  muted: "border-text/5 text-text-faint",
  plain: "border-text/10 text-text-dim hover:border-text/25 hover:text-text",
};

// One button per project target, grouped by workspace; each pane decides what a button reads and does.
export function WorkspaceDeploySection({ targets, buttonFor }: { targets: readonly TargetRecord[]; buttonFor: (target: TargetRecord) => WorkspaceButton }) {
  const { t } = useTranslation();
  const groups = projectGroups(targets);
  if (groups.length === 0) return null;
  return (
    <DetailSection title={t("detail.deployWorkspaces")} variant="operation">
      <div className="flex flex-col gap-4">
        {groups.map((group) => (
          <div key={group.projectRoot}>
            <div className="mb-2 flex min-w-0 items-baseline gap-2">
              <span className="shrink-0 text-sm font-medium text-text">{group.name}</span>
              <span className="truncate font-mono text-[11px] text-text-faint">{group.projectRoot}</span>
            </div>
            <div className="grid grid-cols-2 gap-2">
              {group.targets.map((target) => {
                const label = workspaceTargetLabel(target);
                const button = buttonFor(target);
                const name = label.shared ? t("detail.sharedAgents") : label.name;
                return (
                  <BusyButton
                    key={target.id}
                    data-target={target.id}
                    busy={button.busy}
                    disabled={button.disabled}
                    onClick={button.onClick}
                    className={mergeClassNames(
                      "flex min-w-0 items-center gap-2 rounded-lg border px-3 py-2 text-left transition-colors disabled:opacity-45",
                      LOOK[button.look],
                    )}
                  >
                    {label.shared ? <Layers aria-hidden="true" className="size-3.5 shrink-0" /> : <AgentIcon agentId={target.agent_id} size={14} />}
                    <span className="min-w-0 flex-1 truncate text-xs font-medium">{name}</span>
                    <span className="shrink-0 text-[11px]">{button.status}</span>
                  </BusyButton>
                );
              })}
            </div>
          </div>
        ))}
      </div>
    </DetailSection>
  );
}
