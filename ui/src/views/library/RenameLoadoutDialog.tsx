import { LoaderCircle, X } from "lucide-react";
import { useEffect, useId, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Modal } from "../../components/modal/Modal";

type RenameLoadoutDialogProps = {
  open: boolean;
  initialName: string;
  isPending: boolean;
  onConfirm: (name: string) => void;
  onOpenChange: (open: boolean) => void;
};

export function RenameLoadoutDialog({ open, initialName, isPending, onConfirm, onOpenChange }: RenameLoadoutDialogProps) {
  const { t } = useTranslation();
  const titleId = useId();
  const field = useRef<HTMLInputElement>(null);
  const [name, setName] = useState(initialName);

  // Each opening starts from the current name, selected so that typing replaces it.
  useEffect(() => {
    if (!open) return;
    setName(initialName);
    const timer = window.setTimeout(() => {
      field.current?.focus();
      field.current?.select();
    }, 0);
    return () => window.clearTimeout(timer);
  }, [open, initialName]);

  const trimmed = name.trim();
  const close = () => {
    if (!isPending) onOpenChange(false);
  };

  return (
    <Modal open={open} onDismiss={close} locked={isPending} labelledBy={titleId} initialFocus={field} className="max-w-[24rem] p-5">
      <form
        onSubmit={(event) => {
          event.preventDefault();
          if (trimmed !== "" && !isPending) onConfirm(trimmed);
        }}
      >
        <button
          type="button"
          aria-label={t("detail.cancel")}
          onClick={close}
          disabled={isPending}
          className="absolute top-3 right-3 rounded-md p-1 text-text-faint hover:text-text"
        >
          <X aria-hidden="true" className="size-4" />
        </button>
        <h2 id={titleId} className="pr-6 text-base font-semibold text-text">
          {t("detail.renameLoadout")}
        </h2>
        <label className="mt-4 block text-xs text-text-dim">
          {t("detail.loadoutName")}
          <input
            ref={field}
            value={name}
            disabled={isPending}
            onChange={(event) => setName(event.target.value)}
            className="mt-1.5 block w-full rounded-lg border border-text/15 bg-bg/60 px-3 py-2 text-sm text-text outline-none focus:border-accent/60"
          />
        </label>
        <div className="mt-5 flex justify-end gap-2">
          <button
            type="button"
            onClick={close}
            disabled={isPending}
            className="rounded-lg border border-text/10 px-3 py-1.5 text-sm text-text-dim hover:text-text"
          >
            {t("detail.cancel")}
          </button>
          <button
            type="submit"
            disabled={isPending || trimmed === ""}
            className="inline-flex items-center gap-2 rounded-lg bg-accent px-3 py-1.5 text-sm font-medium text-bg disabled:opacity-60"
          >
            {isPending && <LoaderCircle aria-hidden="true" className="size-3.5 animate-spin" />}
            {t("detail.save")}
          </button>
        </div>
      </form>
    </Modal>
  );
}
