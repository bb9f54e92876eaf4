import { Check, ChevronDown, ChevronRight, Copy } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useCopyToClipboard } from "../../components/useCopyToClipboard";
import { DetailSection } from "./DetailSection";
import { COLLAPSED_COMMANDS } from "./libraryRules";

const COPIED_MS = 1_500;

// The skill's slash commands, the first few until expanded; the expansion belongs to one skill.
export function SkillCommandsSection({ skillId, commands }: { skillId: string; commands: readonly string[] }) {
  const { t } = useTranslation();
  const { copy, copiedValue } = useCopyToClipboard(COPIED_MS);
  const [expandedFor, setExpandedFor] = useState<string | null>(null);
  if (commands.length === 0) return null;
  const expanded = expandedFor === skillId;
  const shown = expanded ? commands : commands.slice(0, COLLAPSED_COMMANDS);
  const hidden = commands.length - COLLAPSED_COMMANDS;

  return (
    <DetailSection title={t("detail.commands")} variant="compact">
      <ul className="flex flex-col gap-1">
        {shown.map((command) => (
          <li key={command} className="group flex items-center gap-2 rounded-md px-2 py-1 hover:bg-text/5">
            <code className="min-w-0 flex-1 truncate font-mono text-xs text-accent">{command}</code>
            <button
              type="button"
              aria-label={command}
              title={command}
              // A failed write shows no check mark; there is nothing else to undo.
              onClick={() => copy(command).catch(() => {})}
              className="flex size-6 items-center justify-center rounded text-text-faint opacity-0 group-hover:opacity-100 hover:text-text focus-visible:opacity-100"
            >
              {copiedValue === command ? (
                <Check aria-hidden="true" className="size-3.5 text-success" />
              ) : (
                <Copy aria-hidden="true" className="size-3.5" />
              )}
            </button>
          </li>
        ))}
      </ul>
      {hidden > 0 && (
        <button
          type="button"
          aria-expanded={expanded}
          onClick={() => setExpandedFor(expanded ? null : skillId)}
          className="mt-1 inline-flex items-center gap-1 px-2 text-xs text-text-dim hover:text-text"
        >
          {expanded ? <ChevronDown aria-hidden="true" className="size-3.5" /> : <ChevronRight aria-hidden="true" className="size-3.5" />}
          {expanded ? t("detail.showLessCommands") : t("detail.showMoreCommands", { count: hidden })}
        </button>
      )}
    </DetailSection>
  );
}
