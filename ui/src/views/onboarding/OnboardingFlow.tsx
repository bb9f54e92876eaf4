import type { Locale } from "../../api/types";

// The first-run onboarding: welcome, scan, review and the collected Vault. Renders nothing yet.
export interface OnboardingFlowProps {
  locale: Locale;
  onComplete: (importedSkillIds: string[]) => void;
}

export function OnboardingFlow(_props: OnboardingFlowProps) {
  return null;
}
