import { useQueryClient } from "@tanstack/react-query";
import { LoaderCircle } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useVaultSkills } from "../api/queries";
import { queryKeys } from "../api/queryKeys";
import { isDesktopRuntime, isTokenRefusal, setWindowDecorations, setWindowTitleBarStyle } from "../api/runtime";
import { useLocale } from "../i18n/useLocale";
import { readStored, storageKeys, writeStored } from "../state/storage";
import { OnboardingFlow } from "../views/onboarding/OnboardingFlow";
import { AppShell } from "./AppShell";

type BootState = "checking" | "showing" | "restoring" | "done";

const ONBOARDING_DONE = "completed";
const ONBOARDING_CLASS = "onboarding-window";
const ignore = () => {};
const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

// Chooses between the first-run onboarding and the shell: a library that has skills never sees the onboarding.
export function BootGate() {
  const { t } = useTranslation();
  const locale = useLocale();
  const client = useQueryClient();
  const skills = useVaultSkills();
  const [state, setState] = useState<BootState>(() =>
    readStored(storageKeys.onboarding) === ONBOARDING_DONE ? "done" : "checking",
  );
  const [importedIds, setImportedIds] = useState<string[]>([]);

  // A failed read counts as an empty library.
  const finished = !skills.isPending;
  // Only the first read holds the boot screen: a later one (a new language's key) must not tear the shell down.
  const firstReadDone = useRef(false);
  if (finished) firstReadDone.current = true;
  const skillCount = skills.data?.length ?? 0;
  useEffect(() => {
    if (state !== "checking" || !finished) return;
    if (skillCount > 0) {
      writeStored(storageKeys.onboarding, ONBOARDING_DONE);
      setState("done");
    } else {
      setState("showing");
    }
  }, [state, finished, skillCount]);

  useEffect(() => {
    if (state !== "showing") return;
    document.body.classList.add(ONBOARDING_CLASS);
    if (isDesktopRuntime()) setWindowDecorations(false).catch(ignore);
    return () => document.body.classList.remove(ONBOARDING_CLASS);
  }, [state]);

  const complete = useCallback(
    async (ids: string[]) => {
      setState("restoring");
      document.body.classList.remove(ONBOARDING_CLASS);
      await nextFrame();
      if (isDesktopRuntime()) {
        await setWindowDecorations(true).catch(ignore);
        await setWindowTitleBarStyle("overlay").catch(ignore);
      }
      writeStored(storageKeys.onboarding, ONBOARDING_DONE);
      setImportedIds(ids);
      setState("done");
      void client.invalidateQueries({ queryKey: queryKeys.skillsRoot });
    },
    [client],
  );

  // Seen at the first failed read, without waiting for the retries: nothing else could work either.
  if (isTokenRefusal(skills.failureReason)) {
    return (
      <div className="app-boot-screen" role="alert">
        {t("main.openPrintedAddress")}
      </div>
    );
  }
  if ((skills.isLoading && !firstReadDone.current) || state === "checking") {
    return (
      <div className="app-boot-screen">
        <LoaderCircle aria-hidden="true" className="size-5 animate-spin text-accent" />
        <span>{t("main.loadingSkills")}</span>
      </div>
    );
  }
  if (state === "showing" || state === "restoring") {
    return <OnboardingFlow locale={locale} onComplete={complete} />;
  }
  return <AppShell firstImportSkillIds={importedIds} />;
}
