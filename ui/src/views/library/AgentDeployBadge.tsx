import { useTranslation } from "react-i18next";
import type { DeploymentStateStatus } from "../../api/types";
import { AgentIcon } from "../../components/AgentIcon";
import { agentBadgeClasses, agentDisplayName } from "../../components/agents";
import { mergeClassNames } from "../../lib/mergeClassNames";
import { BusyButton } from "./BusyButton";
import { badgeLook } from "./libraryRules";

type AgentDeployBadgeProps = {
  agentId: string;
  status: DeploymentStateStatus;
  pending: boolean;
  busy: boolean;
  // Called with whether the click removes the skill (deployed or stale) or deploys it.
  onToggle: (undeploy: boolean) => void;
};

// One agent's round button on a library row. Its click never reaches the row.
export function AgentDeployBadge({ agentId, status, pending, busy, onToggle }: AgentDeployBadgeProps) {
  const { t } = useTranslation();
  const look = badgeLook(status);
  const name = agentDisplayName(agentId);
  const tooltip =
    look === "deployed"
      ? t("main.agentTooltip.deployed", { name })
      : look === "stale"
        ? t("main.agentTooltip.stale", { name })
        : t("main.agentTooltip.clickToDeploy", { name });
  return (
    <BusyButton
      title={tooltip}
      aria-label={tooltip}
      data-agent={agentId}
      data-status={look}
      busy={busy}
      disabled={pending}
      onClick={(event) => {
        event.stopPropagation();
        onToggle(look !== "other");
      }}
      className={mergeClassNames(
        "flex size-6 shrink-0 items-center justify-center rounded-full transition-transform disabled:opacity-60",
        agentBadgeClasses(agentId, look),
      )}
    >
      {/* The spinner takes the icon's place: the badge has room for one. */}
      {!busy && <AgentIcon agentId={agentId} size={12} />}
    </BusyButton>
  );
}
