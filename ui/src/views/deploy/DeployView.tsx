import { LoaderCircle, Plus } from "lucide-react";
import { type ReactNode, useCallback, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { targetToRequest, useTargetActions } from "../../api/actions/useTargetActions";
import { useGlobalTargetSuggestions, useTargets } from "../../api/queries";
import { errorText } from "../../api/runtime";
import type { TargetRecord, TargetSuggestion } from "../../api/types";
import { ConfirmDialog } from "../../components/modal/ConfirmDialog";
import { VirtualList } from "../../components/VirtualList";
import { useAppState } from "../../state/AppStateProvider";
import { TargetRow } from "./TargetRow";
import { TargetSuggestionsPanel } from "./TargetSuggestionsPanel";
import { globalTargets, groupWorkspaces, otherTargets, targetDisplayName, type WorkspaceGroup as Group } from "./targetRules";
import { WorkspaceForm } from "./WorkspaceForm";
import { WorkspaceGroup } from "./WorkspaceGroup";

function Section({ title, description, children }: { title: string; description?: string; children: ReactNode }) {
  return (
    <section aria-label={title}>
      <h2 className="text-sm font-semibold text-text">{title}</h2>
      {description && <p className="text-xs text-text-faint">{description}</p>}
      <div className="mt-2 flex flex-col gap-1.5">{children}</div>
    </section>
  );
}

// A closed group's height with the gap below it; rendered groups are measured.
const GROUP_HEIGHT = 62;
const groupKey = (group: Group) => group.projectRoot;

export function DeployView() {
  const { t } = useTranslation();
  const { notify, notifyError } = useAppState();
  const targetsQuery = useTargets();
  const suggestions = useGlobalTargetSuggestions();
  const actions = useTargetActions();
  const [formOpen, setFormOpen] = useState(false);
  const [awaitingDelete, setAwaitingDelete] = useState<TargetRecord | null>(null);

  const [expandedRoots, setExpandedRoots] = useState<ReadonlySet<string>>(new Set());
  const view = useRef<HTMLDivElement>(null);
  const scrollParent = useCallback(() => view.current?.closest<HTMLElement>(".app-main") ?? null, []);
  const toggleGroup = useCallback(
    (root: string) =>
      setExpandedRoots((now) => {
        const next = new Set(now);
        if (!next.delete(root)) next.add(root);
        return next;
      }),
    [],
  );

  const targets = useMemo(() => targetsQuery.data ?? [], [targetsQuery.data]);
  const workspaces = useMemo(() => groupWorkspaces(targets), [targets]);
  const global = useMemo(() => globalTargets(targets), [targets]);
  const other = useMemo(() => otherTargets(targets), [targets]);
  const showError = (reason: unknown) => notifyError(errorText(reason));
  const sharedName = t("settings.targets.sharedAgents");

  const accept = async (suggestion: TargetSuggestion) => {
    try {
      const { target } = await actions.createTargetFromSuggestion(suggestion);
      notify(t("settings.targets.targetCreated", { name: target.name }));
    } catch (reason) {
      showError(reason);
    }
  };

  const confirmDelete = async () => {
    if (!awaitingDelete) return;
    try {
      await actions.deleteSelectedTarget(awaitingDelete.id);
      notify(t("settings.targets.targetDeleted", { name: targetDisplayName(awaitingDelete, sharedName) }));
      setAwaitingDelete(null);
    } catch (reason) {
      showError(reason);
    }
  };

  return (
    <div ref={view} className="mx-auto flex w-full max-w-[1120px] flex-col gap-6 p-8">
      <header className="flex items-start justify-between gap-4">
        <div>
          <h1 className="text-xl font-semibold text-text">{t("deployment.title")}</h1>
          <p className="mt-1 text-sm text-text-dim">{t("deployment.description")}</p>
        </div>
        <button
          type="button"
          onClick={() => setFormOpen(true)}
          className="inline-flex shrink-0 items-center gap-1.5 rounded-lg bg-accent px-3 py-1.5 text-sm font-medium text-bg"
        >
          <Plus size={15} aria-hidden="true" />
          {t("settings.targets.addWorkspace")}
        </button>
      </header>

      {formOpen && (
        <WorkspaceForm
          targets={targets}
          pending={actions.isPending}
          onGenerateSuggestions={actions.generateProjectTargetSuggestions}
          onCreateTarget={(suggestion) => actions.createCustomTarget(targetToRequest(suggestion))}
          onCreated={(count) => {
            notify(t("settings.targets.workspaceCreated", { count }));
            setFormOpen(false);
          }}
          onCancel={() => setFormOpen(false)}
          onError={showError}
        />
      )}

      {targetsQuery.isLoading ? (
        <p className="flex items-center gap-2 text-sm text-text-dim">
          <LoaderCircle size={15} aria-hidden="true" className="animate-spin text-accent" />
          {t("settings.targets.loading")}
        </p>
      ) : targets.length === 0 ? (
        <p className="rounded-xl border border-dashed border-text/15 px-4 py-6 text-center text-sm text-text-dim">
          {t("settings.targets.empty")}
        </p>
      ) : (
        <div className="flex flex-col gap-6">
          {workspaces.length > 0 && (
            <Section title={t("settings.targets.workspaces")} description={t("deployment.workspacesDescription")}>
              <VirtualList
                items={workspaces}
                itemKey={groupKey}
                estimateSize={GROUP_HEIGHT}
                scrollParent={scrollParent}
                renderItem={(group) => (
                  <div className="pb-1.5">
                    <WorkspaceGroup
                      group={group}
                      expanded={expandedRoots.has(group.projectRoot)}
                      onToggle={toggleGroup}
                      pending={actions.isPending}
                      onRequestDelete={setAwaitingDelete}
                    />
                  </div>
                )}
              />
            </Section>
          )}
          {global.length > 0 && (
            <Section title={t("settings.targets.globalAgents")} description={t("deployment.globalDescription")}>
              {global.map((target) => (
                <TargetRow key={target.id} target={target} pending={actions.isPending} onRequestDelete={setAwaitingDelete} />
              ))}
            </Section>
          )}
          {other.length > 0 && (
            <Section title={t("settings.targets.otherLocations")}>
              {other.map((target) => (
                <TargetRow key={target.id} target={target} pending={actions.isPending} onRequestDelete={setAwaitingDelete} />
              ))}
            </Section>
          )}
        </div>
      )}

      <TargetSuggestionsPanel
        suggestions={suggestions.data ?? []}
        targets={targets}
        onAccept={(suggestion) => void accept(suggestion)}
        onRefresh={() => void actions.refreshTargetSuggestions().catch(showError)}
        pending={actions.isPending}
      />

      <ConfirmDialog
        open={awaitingDelete !== null}
        title={t("settings.targets.confirmDeleteTarget", { name: awaitingDelete ? targetDisplayName(awaitingDelete, sharedName) : "" })}
        description={t("settings.targets.confirmDeleteDescription")}
        confirmLabel={t("settings.targets.confirmDelete")}
        cancelLabel={t("settings.targets.cancel")}
        variant="danger"
        isPending={actions.isPending}
        onConfirm={() => void confirmDelete()}
        onOpenChange={(open) => {
          if (!open) setAwaitingDelete(null);
        }}
      />
    </div>
  );
}
