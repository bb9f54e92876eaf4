import { FolderOpen, Trash2 } from "lucide-react";
import { useTranslation } from "react-i18next";
import { useFolderActions } from "../../api/actions/useFolderActions";
import { errorText } from "../../api/runtime";
import type { TargetRecord } from "../../api/types";
import { mergeClassNames } from "../../lib/mergeClassNames";
import { useAppState } from "../../state/AppStateProvider";
import { TargetGlyph } from "./TargetGlyph";
import { isSharedAgentsPath, targetDisplayName } from "./targetRules";

export interface TargetRowProps {
  target: TargetRecord;
  pending: boolean;
  onRequestDelete: (target: TargetRecord) => void;
  inset?: boolean;
}

export function TargetRow({ target, pending, onRequestDelete, inset = false }: TargetRowProps) {
  const { t } = useTranslation();
  const { notifyError } = useAppState();
  const { openTargetFolder } = useFolderActions();
  const shared = isSharedAgentsPath(target.path);
  const open = () => openTargetFolder(target.id).catch((reason: unknown) => notifyError(errorText(reason)));

  return (
    <div
      data-testid="target-row"
      className={mergeClassNames(
        "group flex items-center gap-3 rounded-lg border px-3 py-2.5",
        inset ? "border-text/5 bg-bg/70" : "border-text/10 bg-surface/50",
      )}
    >
      <TargetGlyph agentId={target.agent_id} path={target.path} />
      <div className="min-w-0 flex-1">
        <div className="flex items-center gap-2">
          <span className="truncate text-sm font-medium text-text">{targetDisplayName(target, t("settings.targets.sharedAgents"))}</span>
          {shared && (
            <span className="rounded-full bg-accent/15 px-1.5 py-px text-[10px] font-medium text-accent">{t("settings.targets.shared")}</span>
          )}
        </div>
        <code className="block truncate font-mono text-[11px] text-text-faint" title={target.path}>
          {target.path}
        </code>
      </div>
      <span
        className={mergeClassNames(
          "shrink-0 rounded-full px-2 py-0.5 text-[11px] font-medium",
          target.exists ? "bg-success/15 text-success" : "bg-danger/15 text-danger",
        )}
      >
        {target.exists ? t("settings.targets.active") : t("settings.targets.missing")}
      </span>
      <div className="flex shrink-0 gap-1 opacity-0 transition-opacity group-hover:opacity-100 group-focus-within:opacity-100">
        <button
          type="button"
          title={t("deployment.openFolder")}
          aria-label={t("deployment.openFolder")}
          onClick={() => void open()}
          className="rounded-md p-1.5 text-text-faint hover:bg-text/8 hover:text-text"
        >
          <FolderOpen size={15} aria-hidden="true" />
        </button>
        <button
          type="button"
          title={t("settings.targets.confirmDelete")}
          aria-label={t("settings.targets.confirmDelete")}
          disabled={pending}
          onClick={() => onRequestDelete(target)}
          className="rounded-md p-1.5 text-text-faint hover:bg-danger/15 hover:text-danger disabled:opacity-40"
        >
          <Trash2 size={15} aria-hidden="true" />
        </button>
      </div>
    </div>
  );
}
