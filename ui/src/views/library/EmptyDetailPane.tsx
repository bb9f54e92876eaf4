import { ChevronRight } from "lucide-react";
import { useTranslation } from "react-i18next";

// The detail column with nothing to show.
export function EmptyDetailPane() {
  const { t } = useTranslation();
  return (
    <div className="flex h-full flex-col items-center justify-center gap-3 px-8 pb-16 text-center">
      <div className="flex size-12 items-center justify-center rounded-xl border border-text/10 bg-surface/60 text-text-faint">
        <ChevronRight aria-hidden="true" className="size-5" />
      </div>
      <p className="text-sm text-text-dim">{t("detail.selectSkill")}</p>
    </div>
  );
}
