import { ArrowLeft, LoaderCircle } from "lucide-react";
import { useTranslation } from "react-i18next";

export function BackButton({ onBack }: { onBack: () => void }) {
  const { t } = useTranslation();
  return (
    <button
      type="button"
      aria-label={t("detail.back")}
      title={t("detail.back")}
      onClick={onBack}
      className="flex size-8 shrink-0 items-center justify-center rounded-lg text-text-dim hover:bg-text/5 hover:text-text"
    >
      <ArrowLeft aria-hidden="true" className="size-4" />
    </button>
  );
}

// What a pane shows while its record loads.
export function PaneSpinner() {
  return (
    <div className="flex h-full items-center justify-center" aria-busy="true">
      <LoaderCircle aria-hidden="true" className="size-5 animate-spin text-accent" />
    </div>
  );
}
