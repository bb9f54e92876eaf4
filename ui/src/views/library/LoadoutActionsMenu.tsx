import { Copy, Ellipsis, Pencil, Trash2 } from "lucide-react";
import { type ReactNode, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { mergeClassNames } from "../../lib/mergeClassNames";

type LoadoutActionsMenuProps = { disabled: boolean; onRename: () => void; onDuplicate: () => void; onDelete: () => void };

// The "More actions" button and its small menu; a press outside or Escape closes it, as does each item.
export function LoadoutActionsMenu({ disabled, onRename, onDuplicate, onDelete }: LoadoutActionsMenuProps) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const onMouseDown = (event: MouseEvent) => {
      const target = event.target as Node;
      if (!button.current?.contains(target) && !menu.current?.contains(target)) setOpen(false);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") setOpen(false);
    };
    document.addEventListener("mousedown", onMouseDown);
    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("mousedown", onMouseDown);
      document.removeEventListener("keydown", onKeyDown);
    };
  }, [open]);

  const item = (label: string, icon: ReactNode, action: () => void, danger = false) => (
    <button
      type="button"
      role="menuitem"
      onClick={() => {
        setOpen(false);
        action();
      }}
      className={mergeClassNames(
        "flex w-full items-center gap-2 rounded-md px-2.5 py-1.5 text-left text-sm hover:bg-text/5",
        danger ? "text-danger" : "text-text",
      )}
    >
      {icon}
      {label}
    </button>
  );

  return (
    <div className="relative">
      <button
        ref={button}
        type="button"
        aria-label={t("detail.moreActions")}
        title={t("detail.moreActions")}
        aria-haspopup="menu"
        aria-expanded={open}
        disabled={disabled}
        onClick={() => setOpen((value) => !value)}
        className="flex size-8 items-center justify-center rounded-lg text-text-dim hover:bg-text/5 hover:text-text disabled:opacity-45"
      >
        <Ellipsis aria-hidden="true" className="size-4" />
      </button>
      {open && (
        <div
          ref={menu}
          role="menu"
          className="absolute top-full right-0 z-20 mt-1 w-44 rounded-lg border border-text/10 bg-surface p-1 shadow-xl"
        >
          {item(t("detail.editName"), <Pencil aria-hidden="true" className="size-3.5" />, onRename)}
          {item(t("detail.duplicate"), <Copy aria-hidden="true" className="size-3.5" />, onDuplicate)}
          {item(t("detail.deleteLoadout"), <Trash2 aria-hidden="true" className="size-3.5" />, onDelete, true)}
        </div>
      )}
    </div>
  );
}
