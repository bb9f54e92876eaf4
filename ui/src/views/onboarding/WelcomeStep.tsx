import { ArrowRight, Database, FolderSearch, ShieldCheck } from "lucide-react";
import { useTranslation } from "react-i18next";
import { DRAG_REGION, primaryButton, StepActions, StepIntro } from "./StepParts";

// The four agents' tiles around the Vault, each bobbing on its own phase.
const TILES = [
  { letter: "C", color: "#ff9a5b", delay: 0, top: "14%", left: "22%" },
  { letter: "X", color: "#8fdca6", delay: 1.4, top: "20%", left: "80%" },
  { letter: "G", color: "#8fc8f8", delay: 2.7, top: "80%", left: "78%" },
  { letter: "A", color: "#d8c785", delay: 4, top: "84%", left: "18%" },
];

function WelcomeArt() {
  return (
    <div className="onboarding-art" aria-hidden="true" {...DRAG_REGION}>
      <div className="onboarding-band" {...DRAG_REGION} />
      <div className="onboarding-orbit h-[286px] w-[286px]" {...DRAG_REGION} />
      <div className="onboarding-orbit h-[182px] w-[182px]" {...DRAG_REGION} />
      <div className="onboarding-core" {...DRAG_REGION}>
        <Database className="size-9" />
      </div>
      {TILES.map((tile) => (
        <div
          key={tile.letter}
          className="onboarding-tile"
          style={{ color: tile.color, top: tile.top, left: tile.left, animationDelay: `${tile.delay}s` }}
          {...DRAG_REGION}
        >
          {tile.letter}
        </div>
      ))}
    </div>
  );
}

export function WelcomeStep({ onStart }: { onStart: () => void }) {
  const { t } = useTranslation();
  const assurances = [
    { Icon: ShieldCheck, text: t("onboarding.welcome.localOnly") },
    { Icon: FolderSearch, text: t("onboarding.welcome.scanOnly") },
    { Icon: Database, text: t("onboarding.welcome.copyOnly") },
  ];
  return (
    <div className="grid w-full grid-cols-2 items-center gap-12" {...DRAG_REGION}>
      <div className="flex justify-center" {...DRAG_REGION}>
        <WelcomeArt />
      </div>
      <div {...DRAG_REGION}>
        <StepIntro
          kicker={t("onboarding.welcome.kicker")}
          title={t("onboarding.welcome.title")}
          body={t("onboarding.welcome.body")}
        />
        <ul className="onboarding-text mt-6 space-y-2.5">
          {assurances.map(({ Icon, text }) => (
            <li key={text} className="flex items-center gap-2.5 text-sm text-text-dim">
              <Icon aria-hidden="true" className="size-4 shrink-0 text-accent" />
              {text}
            </li>
          ))}
        </ul>
        <StepActions>
          <button type="button" className={primaryButton} onClick={onStart}>
            {t("onboarding.welcome.start")}
            <ArrowRight aria-hidden="true" className="size-4" />
          </button>
        </StepActions>
      </div>
    </div>
  );
}
