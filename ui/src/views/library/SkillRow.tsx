import type { SkillRecord } from "../../api/types";
import type { ListedAgentId } from "../../components/agents";
import { SkillMark } from "../../components/SkillMark";
import { skillBlurb } from "../../components/skillBlurb";
import { mergeClassNames } from "../../lib/mergeClassNames";
import { AgentDeployBadge } from "./AgentDeployBadge";
import { type DeployStatusMap, deployStatus } from "./libraryRules";

type SkillRowProps = {
  skill: SkillRecord;
  selected: boolean;
  agents: readonly ListedAgentId[];
  statusMap: DeployStatusMap;
  pending: boolean;
  onSelect: () => void;
  onToggleAgent: (agentId: ListedAgentId, undeploy: boolean) => void;
};

export function SkillRow({ skill, selected, agents, statusMap, pending, onSelect, onToggleAgent }: SkillRowProps) {
  return (
    <div
      data-skill-row={skill.id}
      onClick={onSelect}
      className={mergeClassNames(
        "flex min-h-[68px] cursor-pointer items-center gap-3 rounded-xl px-3 py-2.5 transition-colors hover:bg-text/5",
        selected && "bg-accent/10 hover:bg-accent/10",
      )}
    >
      {/* The row's keyboard stop; a click anywhere on the row selects. */}
      <button type="button" aria-current={selected ? "true" : undefined} className="flex min-w-0 flex-1 items-center gap-3 text-left">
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
          {agents.map((agentId) => (
            <AgentDeployBadge
              key={agentId}
              agentId={agentId}
              status={deployStatus(statusMap, skill.id, agentId)}
              pending={pending}
              onToggle={(undeploy) => onToggleAgent(agentId, undeploy)}
            />
          ))}
        </div>
      )}
    </div>
  );
}
