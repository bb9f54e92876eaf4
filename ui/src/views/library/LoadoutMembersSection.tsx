import { Plus, Search } from "lucide-react";
import { memo, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { LoadoutDetail, SkillRecord } from "../../api/types";
import { skillBlurb } from "../../components/skillBlurb";
import { ROW_STOP, VirtualList } from "../../components/VirtualList";
import { useLatestCallback } from "../../lib/useLatestCallback";
import { DetailSection } from "./DetailSection";
import { addCandidates } from "./libraryRules";

const CLOSE_DELAY_MS = 150;

type LoadoutMembersSectionProps = {
  detail: LoadoutDetail;
  skills: readonly SkillRecord[] | undefined;
  pending: boolean;
  onRemove: (skillId: string) => void;
  onAdd: (skillId: string) => void;
};

// A member line's height; rendered lines are measured.
const MEMBER_ROW_HEIGHT = 48;
const memberKey = (entry: LoadoutDetail["skills"][number]) => entry.skill.id;

type MemberRowProps = {
  skill: SkillRecord;
  // The library's record of the member, for its blurb, else the member record itself.
  shown: SkillRecord;
  pending: boolean;
  onRemove: (skillId: string) => void;
};

const MemberRow = memo(function MemberRow({ skill, shown, pending, onRemove }: MemberRowProps) {
  const { t } = useTranslation();
  return (
    <div className="group flex items-center gap-3 rounded-md px-2 py-1.5 hover:bg-text/5">
      <div className="min-w-0 flex-1">
        <p className="truncate text-sm font-medium text-text">{skill.name}</p>
        <p className="truncate text-xs text-text-dim">{skillBlurb(shown)}</p>
      </div>
      <button
        type="button"
        disabled={pending}
        onClick={() => onRemove(skill.id)}
        className="shrink-0 text-xs text-danger opacity-0 group-hover:opacity-100 focus-visible:opacity-100 disabled:opacity-40"
        {...ROW_STOP}
      >
        {t("detail.remove")}
      </button>
    </div>
  );
});

// The loadout's members with Remove, and the field that offers library skills to add.
export function LoadoutMembersSection({ detail, skills, pending, onRemove, onAdd }: LoadoutMembersSectionProps) {
  const { t } = useTranslation();
  const [text, setText] = useState("");
  const [listOpen, setListOpen] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  const closeTimer = useRef<number | undefined>(undefined);
  const byId = useMemo(() => new Map((skills ?? []).map((skill) => [skill.id, skill])), [skills]);
  const candidates = useMemo(() => addCandidates(detail, skills, text), [detail, skills, text]);
  const empty = detail.skills.length === 0;
  const membersList = useRef<HTMLDivElement>(null);
  const scrollParent = useCallback(() => membersList.current?.closest<HTMLElement>(".app-detail") ?? null, []);
  const remove = useLatestCallback(onRemove);

  // An empty loadout invites adding at once: when it is shown, not after each removal.
  const loadoutId = detail.loadout.id;
  const emptyNow = useRef(empty);
  emptyNow.current = empty;
  useEffect(() => {
    if (emptyNow.current) field.current?.focus();
  }, [loadoutId]);
  useEffect(() => () => window.clearTimeout(closeTimer.current), []);

  const openList = () => {
    window.clearTimeout(closeTimer.current);
    setListOpen(true);
  };

  return (
    <DetailSection title={t("detail.skills")}>
      {empty ? (
        <p className="text-sm text-text-faint italic">{t("detail.noSkillsInLoadout")}</p>
      ) : (
        <div ref={membersList}>
          <VirtualList
            as="ul"
            items={detail.skills}
            itemKey={memberKey}
            estimateSize={MEMBER_ROW_HEIGHT}
            scrollParent={scrollParent}
            renderItem={({ skill }) => (
              <MemberRow skill={skill} shown={byId.get(skill.id) ?? skill} pending={pending} onRemove={remove} />
            )}
          />
        </div>
      )}

      <div className="relative mt-3">
        <label className="flex h-9 items-center gap-2 rounded-lg border border-text/10 bg-surface/60 px-3 focus-within:border-accent/50">
          <Search aria-hidden="true" className="size-3.5 text-text-faint" />
          <input
            ref={field}
            value={text}
            onChange={(event) => {
              setText(event.target.value);
              openList();
            }}
            onFocus={openList}
            onBlur={() => {
              closeTimer.current = window.setTimeout(() => setListOpen(false), CLOSE_DELAY_MS);
            }}
            placeholder={t("detail.addSkillPlaceholder")}
            aria-label={t("detail.addSkillPlaceholder")}
            className="min-w-0 flex-1 bg-transparent text-sm text-text outline-none placeholder:text-text-faint"
          />
        </label>
        {listOpen && candidates.length > 0 && (
          <ul
            role="listbox"
            aria-label={t("detail.addSkillPlaceholder")}
            className="absolute inset-x-0 top-full z-10 mt-1 max-h-64 overflow-y-auto rounded-lg border border-text/10 bg-surface p-1 shadow-xl"
          >
            {candidates.map((skill) => (
              <li key={skill.id} role="option" aria-selected={false}>
                <button
                  type="button"
                  disabled={pending}
                  // Keeps the focus in the field, so the list stays open for the next pick.
                  onMouseDown={(event) => event.preventDefault()}
                  onClick={() => {
                    onAdd(skill.id);
                    setText("");
                  }}
                  className="flex w-full items-start gap-2 rounded-md px-2 py-1.5 text-left hover:bg-text/5 disabled:opacity-50"
                >
                  <Plus aria-hidden="true" className="mt-0.5 size-3.5 shrink-0 text-accent" />
                  <span className="min-w-0">
                    <span className="block truncate text-sm text-text">{skill.name}</span>
                    <span className="block truncate text-xs text-text-dim">{skillBlurb(skill)}</span>
                  </span>
                </button>
              </li>
            ))}
          </ul>
        )}
      </div>
    </DetailSection>
  );
}
