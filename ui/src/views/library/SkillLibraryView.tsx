import { ChevronRight, Folder, LoaderCircle, Map as MapIcon, Search } from "lucide-react";
import { useCallback, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import * as commands from "../../api/commands";
import { useDeploymentStates, useLoadoutDetail, useLoadouts, useTargets, useVaultSkills } from "../../api/queries";
import type { LoadoutRecord, SkillRecord } from "../../api/types";
import type { ListedAgentId } from "../../components/agents";
import { VirtualList } from "../../components/VirtualList";
import { mergeClassNames } from "../../lib/mergeClassNames";
import { useLatestCallback } from "../../lib/useLatestCallback";
import { useAppState } from "../../state/AppStateProvider";
import { agentsWithTargets, deployStatus, deployStatusMap, libraryList } from "./libraryRules";
import { useLiveLoadouts } from "./useLiveLoadouts";
import { NewLoadoutControl } from "./NewLoadoutControl";
import { OrganizeLoadoutsButton } from "./OrganizeLoadoutsButton";
import { SkillRow } from "./SkillRow";
import { useReportedDeployment } from "./useReportedActions";

// A row's height with the gap below it; rendered rows are measured.
const ROW_HEIGHT = 70;

const CHIP_DOTS = ["#ff9a5b", "#b69cff", "#8fc8f8", "#e2b75f", "#8f8b82", "#a9c98b"];

const chipClasses = (active: boolean) =>
  mergeClassNames(
    "inline-flex h-8 items-center gap-1.5 rounded-full border px-3 text-xs transition-colors",
    active ? "border-accent/50 bg-accent/15 text-text" : "border-text/10 text-text-dim hover:border-text/25 hover:text-text",
  );

function Chip({ label, count, active, dot, title, onClick }: { label: string; count: number; active: boolean; dot?: string; title?: string; onClick: () => void }) {
  return (
    <button type="button" aria-pressed={active} title={title} onClick={onClick} className={chipClasses(active)}>
      {dot && <span aria-hidden="true" className="size-2 rounded-full" style={{ backgroundColor: dot }} />}
      <span className="max-w-48 truncate">{label}</span>
      <span className="text-text-faint">{count}</span>
    </button>
  );
}

const skillKey = (skill: SkillRecord) => skill.id;
const badgeKey = (skillId: string, agentId: string) => `${skillId}:${agentId}`;

export function SkillLibraryView() {
  const { t } = useTranslation();
  const { activeLoadoutFilter, setActiveLoadoutFilter, selected, setSelected, setActiveView } = useAppState();
  const skillsQuery = useVaultSkills();
  const loadouts = useLoadouts().data ?? [];
  const states = useDeploymentStates().data;
  const targets = useTargets().data;
  const filterDetail = useLoadoutDetail(activeLoadoutFilter).data;
  const { deploy, isPending, busyKey } = useReportedDeployment();
  const [search, setSearch] = useState("");

  // A failed read counts as an empty library.
  const skills = useMemo(() => skillsQuery.data ?? [], [skillsQuery.data]);
  const agents = useMemo(() => agentsWithTargets(targets ?? []), [targets]);
  const live = useLiveLoadouts();
  const statusMap = useMemo(() => deployStatusMap(states ?? [], targets ?? [], live), [states, targets, live]);
  const memberIds = useMemo(
    () => (activeLoadoutFilter && filterDetail ? new Set(filterDetail.skills.map((entry) => entry.skill.id)) : null),
    [activeLoadoutFilter, filterDetail],
  );
  const listed = useMemo(() => libraryList(skills, memberIds, search), [skills, memberIds, search]);
  const selectedSkillId = selected?.kind === "record" ? selected.item.id : null;
  const selectedIndex = useMemo(
    () => (selectedSkillId === null ? -1 : listed.findIndex((skill) => skill.id === selectedSkillId)),
    [listed, selectedSkillId],
  );

  const panel = useRef<HTMLDivElement>(null);
  const scrollParent = useCallback(() => panel.current?.closest<HTMLElement>(".app-main") ?? null, []);
  const selectSkill = useCallback((skill: SkillRecord) => setSelected({ kind: "record", item: skill }), [setSelected]);
  const toggleAgent = useLatestCallback((skillId: string, agentId: ListedAgentId, undeploy: boolean) =>
    deploy(badgeKey(skillId, agentId), () => (undeploy ? commands.undeploySkillFromAgent : commands.deploySkillToAgent)(skillId, agentId)),
  );
  const renderRow = (skill: SkillRecord) => (
    <SkillRow
      skill={skill}
      selected={skill.id === selectedSkillId}
      agents={agents}
      statuses={agents.map((agentId) => deployStatus(statusMap, skill.id, agentId)).join(",")}
      pending={isPending}
      busyAgent={agents.find((agentId) => busyKey === badgeKey(skill.id, agentId)) ?? null}
      onSelect={selectSkill}
      onToggleAgent={toggleAgent}
    />
  );

  const chooseLoadout = (loadout: LoadoutRecord) => {
    setActiveLoadoutFilter(loadout.id);
    setSelected({ kind: "loadout", item: loadout });
  };

  return (
    <div className="flex flex-col gap-5 px-8 pb-8">
      <div className="flex max-w-[880px] items-center gap-2">
        <label className="flex h-10 flex-1 items-center gap-2 rounded-xl border border-text/10 bg-surface/60 px-3 focus-within:border-accent/50">
          <Search aria-hidden="true" className="size-4 text-text-faint" />
          <input
            type="search"
            value={search}
            onChange={(event) => setSearch(event.target.value)}
            placeholder={t("main.searchPlaceholder")}
            aria-label={t("main.searchPlaceholder")}
            className="min-w-0 flex-1 bg-transparent text-sm text-text outline-none placeholder:text-text-faint"
          />
        </label>
        <button
          type="button"
          title={t("detail.viewSkillMap")}
          aria-label={t("detail.viewSkillMap")}
          onClick={() => setSelected({ kind: "skillMap" })}
          className="flex size-10 items-center justify-center rounded-xl border border-text/10 bg-surface/60 text-text-dim hover:text-text"
        >
          <MapIcon aria-hidden="true" className="size-4" />
        </button>
      </div>

      <div className="flex flex-wrap items-center gap-2">
        <Chip label={t("main.all")} count={skills.length} active={activeLoadoutFilter === null} onClick={() => setActiveLoadoutFilter(null)} />
        {loadouts.map((loadout, index) => (
          <Chip
            key={loadout.id}
            label={loadout.name}
            count={loadout.skill_count}
            active={activeLoadoutFilter === loadout.id}
            dot={CHIP_DOTS[index % CHIP_DOTS.length]}
            title={t("main.clickToFilter")}
            onClick={() => chooseLoadout(loadout)}
          />
        ))}
        <NewLoadoutControl />
        <OrganizeLoadoutsButton libraryEmpty={skills.length === 0} />
      </div>

      <div ref={panel} className="rounded-2xl border border-text/10 bg-surface/40 p-2">
        {skillsQuery.isPending ? (
          <div className="flex items-center justify-center gap-2 py-16 text-sm text-text-dim">
            <LoaderCircle aria-hidden="true" className="size-4 animate-spin text-accent" />
            {t("main.loadingSkills")}
          </div>
        ) : listed.length === 0 ? (
          <div className="flex flex-col items-center gap-2 py-16 text-center text-sm text-text-dim">
            <Folder aria-hidden="true" className="size-6 text-text-faint" />
            <p>
              {skills.length === 0
                ? t("main.noSkillsYet")
                : activeLoadoutFilter !== null
                  ? t("main.noSkillsInLoadout")
                  : t("main.noMatch")}
            </p>
            {skills.length > 0 && activeLoadoutFilter !== null && (
              <p className="flex items-center gap-1 text-xs text-text-faint">
                {t("main.addSkillsToLoadout")}
                <ChevronRight aria-hidden="true" className="size-3.5" />
              </p>
            )}
            {skills.length === 0 && (
              <button type="button" onClick={() => setActiveView("add")} className="text-sm font-medium text-accent hover:underline">
                {t("main.addFirstSkill")}
              </button>
            )}
          </div>
        ) : (
          <VirtualList
            items={listed}
            itemKey={skillKey}
            estimateSize={ROW_HEIGHT}
            renderItem={renderRow}
            activeIndex={selectedIndex}
            scrollParent={scrollParent}
          />
        )}
      </div>
    </div>
  );
}
