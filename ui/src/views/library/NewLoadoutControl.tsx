import { Plus, X } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useLoadoutActions } from "../../api/actions/useLoadoutActions";
import { useAppState } from "../../state/AppStateProvider";
import { useReportFailure } from "./useReportedActions";

// "New" opens an inline name field; creating makes an empty loadout and makes it the filter and the selection.
export function NewLoadoutControl() {
  const { t } = useTranslation();
  const { setActiveLoadoutFilter, setSelected } = useAppState();
  const { createLoadoutFromSelection } = useLoadoutActions();
  const report = useReportFailure();
  const [open, setOpen] = useState(false);
  const [name, setName] = useState("");

  const close = () => {
    setOpen(false);
    setName("");
  };
  const create = async () => {
    const trimmed = name.trim();
    if (trimmed === "") return;
    try {
      const { detail } = await createLoadoutFromSelection({ name: trimmed, skillIds: [] });
      close();
      setActiveLoadoutFilter(detail.loadout.id);
      setSelected({ kind: "loadout", item: detail.loadout });
    } catch (reason) {
      report(reason);
    }
  };

  if (!open) {
    return (
      <button
        type="button"
        onClick={() => setOpen(true)}
        className="inline-flex h-8 items-center gap-1.5 rounded-full border border-dashed border-text/20 px-3 text-xs text-text-dim hover:border-text/40 hover:text-text"
      >
        <Plus aria-hidden="true" className="size-3.5" />
        {t("main.newLoadout")}
      </button>
    );
  }
  return (
    <div className="inline-flex h-8 items-center gap-1 rounded-full border border-accent/40 bg-surface/70 pr-1 pl-3">
      <input
        autoFocus
        value={name}
        onChange={(event) => setName(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter") {
            event.preventDefault();
            void create();
          } else if (event.key === "Escape") {
            event.preventDefault();
            close();
          }
        }}
        placeholder={t("main.loadoutPlaceholder")}
        aria-label={t("main.loadoutPlaceholder")}
        className="w-36 bg-transparent text-xs text-text outline-none placeholder:text-text-faint"
      />
      <button type="button" onClick={() => void create()} className="rounded-full px-2 py-0.5 text-xs font-medium text-accent hover:bg-accent/10">
        {t("main.create")}
      </button>
      <button
        type="button"
        onClick={close}
        title={t("main.cancelNewLoadout")}
        aria-label={t("main.cancelNewLoadout")}
        className="flex size-6 items-center justify-center rounded-full text-text-faint hover:text-text"
      >
        <X aria-hidden="true" className="size-3.5" />
      </button>
    </div>
  );
}
