import { Check, FolderSearch, LoaderCircle } from "lucide-react";
import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useFolderActions } from "../../api/actions/useFolderActions";
import type { TargetRecord, TargetSuggestion } from "../../api/types";
import { mergeClassNames } from "../../lib/mergeClassNames";
import { TargetGlyph } from "./TargetGlyph";
import { initialTicks, isSharedAgentsPath, locationsToAdd, relativeToRoot, targetDisplayName } from "./targetRules";

export interface WorkspaceFormProps {
  targets: readonly TargetRecord[];
  pending: boolean;
  onGenerateSuggestions: (projectRoot: string) => Promise<TargetSuggestion[]>;
  onCreateTarget: (suggestion: TargetSuggestion) => Promise<unknown>;
  onCreated: (count: number) => void;
  onCancel: () => void;
  onError: (reason: unknown) => void;
}

const rowKey = (suggestion: TargetSuggestion) => `${suggestion.agent_id}\u0000${suggestion.path}`;

export function WorkspaceForm({ targets, pending, onGenerateSuggestions, onCreateTarget, onCreated, onCancel, onError }: WorkspaceFormProps) {
  const { t } = useTranslation();
  const { pickFolder } = useFolderActions();
  const [folder, setFolder] = useState("");
  const [suggestions, setSuggestions] = useState<TargetSuggestion[]>([]);
  const [ticked, setTicked] = useState<ReadonlySet<string>>(new Set());
  const [detected, setDetected] = useState(false);
  // A detection answers only the folder text it was started for.
  const edits = useRef(0);

  const configured = new Set(targets.map((target) => target.path));
  const toAdd = locationsToAdd(suggestions, targets, ticked);

  const changeFolder = (text: string) => {
    edits.current += 1;
    setFolder(text);
    setSuggestions([]);
    setTicked(new Set());
    setDetected(false);
  };

  const detect = async (text: string) => {
    const root = text.trim();
    if (root === "") return;
    const edit = edits.current;
    try {
      const found = await onGenerateSuggestions(root);
      if (edit !== edits.current) return;
      setSuggestions(found);
      setTicked(initialTicks(found, targets));
      setDetected(true);
    } catch (reason) {
      onError(reason);
    }
  };

  const browse = async () => {
    try {
      const picked = await pickFolder();
      if (picked === null) return;
      changeFolder(picked);
      await detect(picked);
    } catch (reason) {
      onError(reason);
    }
  };

  const toggle = (path: string) =>
    setTicked((current) => {
      const next = new Set(current);
      if (!next.delete(path)) next.add(path);
      return next;
    });

  // One after the other; the first failure stops the rest, and what was added before it stays.
  const add = async () => {
    if (toAdd.length === 0) return;
    try {
      for (const suggestion of toAdd) await onCreateTarget(suggestion);
      onCreated(toAdd.length);
    } catch (reason) {
      onError(reason);
    }
  };

  return (
    <section className="rounded-xl border border-accent/25 bg-surface/60 p-5" data-testid="workspace-form">
      <h2 className="text-base font-semibold text-text">{t("settings.targets.addWorkspace")}</h2>
      <p className="mt-1 text-sm text-text-dim">{t("settings.targets.workspaceHint")}</p>

      <label htmlFor="workspace-folder" className="mt-4 block text-xs font-medium text-text-dim">
        {t("settings.targets.workspacePath")}
      </label>
      <form
        className="mt-1.5 flex gap-2"
        onSubmit={(event) => {
          event.preventDefault();
          void detect(folder);
        }}
      >
        <input
          id="workspace-folder"
          value={folder}
          onChange={(event) => changeFolder(event.target.value)}
          placeholder={t("settings.targets.workspacePathPlaceholder")}
          spellCheck={false}
          className="min-w-0 flex-1 rounded-lg border border-text/10 bg-bg/40 px-3 py-2 font-mono text-sm text-text placeholder:text-text-faint"
        />
        <button
          type="button"
          title={t("settings.targets.browse")}
          aria-label={t("settings.targets.browse")}
          onClick={() => void browse()}
          className="rounded-lg border border-text/10 px-2.5 text-text-dim hover:text-text"
        >
          <FolderSearch size={16} aria-hidden="true" />
        </button>
        <button
          type="submit"
          disabled={pending || folder.trim() === ""}
          className="rounded-lg border border-text/10 px-3 text-sm text-text hover:border-accent/50 disabled:opacity-50"
        >
          {t("settings.targets.detect")}
        </button>
      </form>

      {detected && (
        <div className="mt-4">
          <h3 className="text-xs font-semibold tracking-wider text-text-faint uppercase">{t("settings.targets.detectedLocations")}</h3>
          {suggestions.length === 0 ? (
            <p className="mt-2 text-sm text-text-dim">{t("settings.targets.noWorkspaceLocations")}</p>
          ) : (
            <ul className="mt-2 flex flex-col gap-1">
              {suggestions.map((suggestion) => {
                const isConfigured = configured.has(suggestion.path);
                const shared = isSharedAgentsPath(suggestion.path);
                const name = targetDisplayName(suggestion, t("settings.targets.sharedAgents"));
                return (
                  <li key={rowKey(suggestion)} data-testid="detected-location">
                    <label
                      className={mergeClassNames(
                        "flex items-center gap-3 rounded-lg px-2 py-1.5 hover:bg-text/4",
                        isConfigured && "opacity-55",
                      )}
                    >
                      <input
                        type="checkbox"
                        checked={isConfigured || ticked.has(suggestion.path)}
                        disabled={isConfigured}
                        onChange={() => toggle(suggestion.path)}
                        className="size-4 accent-[var(--color-accent)]"
                      />
                      <TargetGlyph agentId={suggestion.agent_id} path={suggestion.path} size={14} className="size-7" />
                      <span className="min-w-0 flex-1">
                        <span className="flex items-center gap-2">
                          <span className="text-sm text-text">{name}</span>
                          {shared && (
                            <span className="rounded-full bg-accent/15 px-1.5 py-px text-[10px] font-medium text-accent">
                              {t("settings.targets.recommended")}
                            </span>
                          )}
                          {isConfigured && (
                            <span className="rounded-full bg-text/8 px-1.5 py-px text-[10px] font-medium text-text-dim">
                              {t("settings.targets.configured")}
                            </span>
                          )}
                        </span>
                        <code className="block truncate font-mono text-[11px] text-text-faint">
                          {relativeToRoot(suggestion.path, suggestion.project_root)}
                        </code>
                      </span>
                      <span
                        className={mergeClassNames(
                          "shrink-0 rounded-full px-2 py-0.5 text-[11px]",
                          suggestion.exists ? "bg-success/15 text-success" : "bg-text/8 text-text-faint",
                        )}
                      >
                        {suggestion.exists ? t("settings.targets.found") : t("settings.targets.willCreate")}
                      </span>
                    </label>
                  </li>
                );
              })}
            </ul>
          )}
        </div>
      )}

      <div className="mt-5 flex justify-end gap-2">
        <button type="button" onClick={onCancel} className="rounded-lg border border-text/10 px-3 py-1.5 text-sm text-text-dim hover:text-text">
          {t("settings.targets.cancel")}
        </button>
        <button
          type="button"
          onClick={() => void add()}
          disabled={pending || toAdd.length === 0}
          className="inline-flex items-center gap-1.5 rounded-lg bg-accent px-3 py-1.5 text-sm font-medium text-bg disabled:opacity-50"
        >
          {pending ? <LoaderCircle size={15} aria-hidden="true" className="animate-spin" /> : <Check size={15} aria-hidden="true" />}
          {t("settings.targets.addSelected", { count: toAdd.length })}
        </button>
      </div>
    </section>
  );
}
