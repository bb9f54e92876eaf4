import { LoaderCircle, TriangleAlert, X } from "lucide-react";
import { useId, useRef } from "react";
import { mergeClassNames } from "../../lib/mergeClassNames";
import { Modal } from "./Modal";

export type ConfirmDialogProps = {
  open: boolean;
  title: string;
  description?: string;
  confirmLabel: string;
  cancelLabel: string;
  closeLabel?: string;
  isPending?: boolean;
  variant?: "default" | "danger";
  onConfirm: () => void;
  onOpenChange: (open: boolean) => void;
};

export function ConfirmDialog({
  open,
  title,
  description,
  confirmLabel,
  cancelLabel,
  closeLabel,
  isPending = false,
  variant = "default",
  onConfirm,
  onOpenChange,
}: ConfirmDialogProps) {
  const titleId = useId();
  const descriptionId = useId();
  const cancelButton = useRef<HTMLButtonElement>(null);
  const danger = variant === "danger";
  const close = () => {
    if (!isPending) onOpenChange(false);
  };

  return (
    <Modal
      open={open}
      onDismiss={close}
      locked={isPending}
      role="alertdialog"
      labelledBy={titleId}
      describedBy={description ? descriptionId : undefined}
      initialFocus={cancelButton}
      className="max-w-[24rem] p-5"
    >
      <button
        type="button"
        aria-label={closeLabel || cancelLabel}
        onClick={close}
        className="absolute right-3 top-3 rounded-md p-1 text-text-faint hover:text-text"
      >
        <X size={16} aria-hidden="true" />
      </button>
      <div
        className={mergeClassNames(
          "mb-3 flex h-10 w-10 items-center justify-center rounded-full",
          danger ? "bg-danger/15 text-danger" : "bg-accent/15 text-accent",
        )}
      >
        <TriangleAlert size={20} aria-hidden="true" />
      </div>
      <h2 id={titleId} className="pr-6 text-base font-semibold text-text">
        {title}
      </h2>
      {description && (
        <p id={descriptionId} className="mt-2 text-sm text-text-dim">
          {description}
        </p>
      )}
      <div className="mt-5 flex justify-end gap-2">
        <button
          ref={cancelButton}
          type="button"
          onClick={close}
          className="rounded-lg border border-white/10 px-3 py-1.5 text-sm text-text-dim hover:text-text"
        >
          {cancelLabel}
        </button>
        <button
          type="button"
          onClick={onConfirm}
          disabled={isPending}
          className={mergeClassNames(
            "inline-flex items-center gap-2 rounded-lg px-3 py-1.5 text-sm font-medium disabled:opacity-70",
            danger ? "bg-danger text-bg" : "bg-accent text-bg",
          )}
        >
          {isPending && <LoaderCircle size={14} className="animate-spin" aria-hidden="true" />}
          {confirmLabel}
        </button>
      </div>
    </Modal>
  );
}
