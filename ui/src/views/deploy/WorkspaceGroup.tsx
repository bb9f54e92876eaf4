import { ChevronDown, Folder } from "lucide-react";
import { memo } from "react";
import { useTranslation } from "react-i18next";
import type { TargetRecord } from "../../api/types";
import { AgentIcon } from "../../components/AgentIcon";
import { mergeClassNames } from "../../lib/mergeClassNames";
import { TargetGlyph } from "./TargetGlyph";
import { TargetRow } from "./TargetRow";
import { isSharedAgentsPath, sharedFolderAgents, type WorkspaceGroup as Group } from "./targetRules";

const GLYPHS_SHOWN = 4;

type WorkspaceGroupProps = {
  group: Group;
  // Held by the view, so that a group scrolled out of a long list and back keeps it.
  expanded: boolean;
  onToggle: (projectRoot: string) => void;
  pending: boolean;
  onRequestDelete: (target: TargetRecord) => void;
};

export const WorkspaceGroup = memo(function WorkspaceGroup({ group, expanded, onToggle, pending, onRequestDelete }: WorkspaceGroupProps) {
  const { t } = useTranslation();
  const shared = group.targets.some((target) => isSharedAgentsPath(target.path));

  return (
    <div className="rounded-xl border border-text/10 bg-surface/50" data-testid="workspace-group">
      <button
        type="button"
        aria-expanded={expanded}
        onClick={() => onToggle(group.projectRoot)}
        className="flex w-full items-center gap-3 px-3 py-2.5 text-left"
      >
        <span className="flex size-8 shrink-0 items-center justify-center rounded-lg bg-text/8 text-text-dim">
          <Folder size={16} aria-hidden="true" />
        </span>
        <span className="min-w-0 flex-1">
          <span className="flex items-center gap-2">
            <span className="truncate text-sm font-semibold text-text">{group.name}</span>
            {shared && (
              <span className="rounded-full bg-accent/15 px-1.5 py-px text-[10px] font-medium text-accent">
                {t("settings.targets.sharedReady")}
              </span>
            )}
          </span>
          <code className="block truncate font-mono text-[11px] text-text-faint">{group.projectRoot}</code>
        </span>
        <span className="hidden shrink-0 items-center gap-1 xl:flex" aria-hidden="true">
          {shared ? (
            <>
              {sharedFolderAgents.slice(0, GLYPHS_SHOWN).map((agentId) => (
                <AgentIcon key={agentId} agentId={agentId} size={14} className="text-text-dim" />
              ))}
              <span className="text-[11px] text-text-faint">+{sharedFolderAgents.length - GLYPHS_SHOWN}</span>
            </>
          ) : (
            group.targets.slice(0, GLYPHS_SHOWN).map((target) => (
              <TargetGlyph key={target.id} agentId={target.agent_id} path={target.path} size={12} className="size-6 rounded-md" />
            ))
          )}
        </span>
        <span className="shrink-0 text-xs text-text-faint">{t("settings.targets.locationCount", { count: group.targets.length })}</span>
        <ChevronDown size={16} aria-hidden="true" className={mergeClassNames("shrink-0 text-text-faint transition-transform", expanded && "rotate-180")} />
      </button>
      {expanded && (
        <div className="flex flex-col gap-1.5 px-3 pb-3">
          {group.targets.map((target) => (
            <TargetRow key={target.id} target={target} pending={pending} onRequestDelete={onRequestDelete} inset />
          ))}
        </div>
      )}
    </div>
  );
});
