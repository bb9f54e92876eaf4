import { memo } from "react";
import type { DeploymentStateStatus, SkillRecord } from "../../api/types";
import type { ListedAgentId } from "../../components/agents";
import { SkillMark } from "../../components/SkillMark";
import { skillBlurb } from "../../components/skillBlurb";
import { ROW_STOP } from "../../components/VirtualList";
import { mergeClassNames } from "../../lib/mergeClassNames";
import { AgentDeployBadge } from "./AgentDeployBadge";

type SkillRowProps = {
  skill: SkillRecord;
  selected: boolean;
  agents: readonly ListedAgentId[];
  // The badge status of each agent, in the order of agents, joined by commas: a value that stays equal while the
  // row's own badges do, so a deployment elsewhere leaves this row alone.
  statuses: string;
  pending: boolean;
  // The agent whose badge's deployment runs, on this row only.
  busyAgent: string | null;
  onSelect: (skill: SkillRecord) => void;
  onToggleAgent: (skillId: string, agentId: ListedAgentId, undeploy: boolean) => void;
};

export const SkillRow = memo(function SkillRow({ skill, selected, agents, statuses, pending, busyAgent, onSelect, onToggleAgent }: SkillRowProps) {
  const statusOf = statuses.split(",") as DeploymentStateStatus[];
  return (
    <div className="pb-0.5">
      <div
        data-skill-row={skill.id}
        onClick={() => onSelect(skill)}
        className={mergeClassNames(
          "flex min-h-[68px] cursor-pointer items-center gap-3 rounded-xl px-3 py-2.5 transition-colors hover:bg-text/5",
          selected && "bg-accent/10 hover:bg-accent/10",
        )}
      >
        {/* The row's keyboard stop; a click anywhere on the row selects. */}
        <button
          type="button"
          aria-current={selected ? "true" : undefined}
          className="flex min-w-0 flex-1 items-center gap-3 text-left"
          {...ROW_STOP}
        >
          <span className="flex size-12 shrink-0 items-center justify-center rounded-xl border border-text/10 bg-surface/70">
            <SkillMark name={skill.name} />
          </span>
          <span className="min-w-0 flex-1">
            <span className="block truncate text-sm font-semibold text-text">{skill.name}</span>
            <span className="block truncate text-xs text-text-dim">{skillBlurb(skill)}</span>
          </span>
        </button>
        {agents.length > 0 && (
          <div className="flex shrink-0 items-center gap-1.5">
            {agents.map((agentId, index) => (
              <AgentDeployBadge
                key={agentId}
                agentId={agentId}
                status={statusOf[index]!}
                pending={pending}
                busy={agentId === busyAgent}
                onToggle={(undeploy) => onToggleAgent(skill.id, agentId, undeploy)}
              />
            ))}
          </div>
        )}
      </div>
    </div>
  );
});
