import { createContext, type ReactNode, useCallback, useContext, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { LoadoutRecord, SkillRecord } from "../api/types";
import { applyTheme, storedTheme, storeTheme, type Theme } from "./theme";

export type ActiveView = "main" | "add" | "deployment" | "settings";

export type Selection =
  | null
  | { kind: "record"; item: SkillRecord }
  | { kind: "loadout"; item: LoadoutRecord }
  | { kind: "skillMap" };

export interface AppState {
  activeView: ActiveView;
  setActiveView: (view: ActiveView) => void;
  activeLoadoutFilter: string | null;
  setActiveLoadoutFilter: (loadoutId: string | null) => void;
  selected: Selection;
  setSelected: (selection: Selection) => void;
  // The last status message, or the ready text in the current language while none is live.
  status: string;
  // The status message while it is live, for the toast.
  liveStatus: string | null;
  error: string | null;
  notify: (message: string) => void;
  notifyError: (message: string | null) => void;
  theme: Theme;
  setTheme: (theme: Theme) => void;
}

export const STATUS_LIFETIME_MS = 3_000;
export const ERROR_LIFETIME_MS = 5_000;

const AppStateContext = createContext<AppState | null>(null);

export function AppStateProvider({ children }: { children: ReactNode }) {
  const { t } = useTranslation();
  const [activeView, setActiveView] = useState<ActiveView>("main");
  const [activeLoadoutFilter, setActiveLoadoutFilter] = useState<string | null>(null);
  const [selected, setSelected] = useState<Selection>(null);
  const [liveStatus, setLiveStatus] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [theme, setThemeState] = useState<Theme>(() => {
    const theme = storedTheme();
    applyTheme(theme);
    return theme;
  });

  // Only the latest timer of each kind counts.
  const statusTimer = useRef<ReturnType<typeof setTimeout>>();
  const errorTimer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(
    () => () => {
      clearTimeout(statusTimer.current);
      clearTimeout(errorTimer.current);
    },
    [],
  );

  const notifyError = useCallback((message: string | null) => {
    clearTimeout(errorTimer.current);
    if (!message) {
      setError(null);
      return;
    }
    setError(message);
    errorTimer.current = setTimeout(() => setError(null), ERROR_LIFETIME_MS);
  }, []);

  const notify = useCallback(
    (message: string) => {
      notifyError(null);
      clearTimeout(statusTimer.current);
      setLiveStatus(message);
      statusTimer.current = setTimeout(() => setLiveStatus(null), STATUS_LIFETIME_MS);
    },
    [notifyError],
  );

  const setTheme = useCallback((next: Theme) => {
    storeTheme(next);
    applyTheme(next);
    setThemeState(next);
  }, []);

  const value = useMemo<AppState>(
    () => ({
      activeView,
      setActiveView,
      activeLoadoutFilter,
      setActiveLoadoutFilter,
      selected,
      setSelected,
      status: liveStatus ?? t("status.ready"),
      liveStatus,
      error,
      notify,
      notifyError,
      theme,
      setTheme,
    }),
    [activeView, activeLoadoutFilter, selected, liveStatus, error, notify, notifyError, theme, setTheme, t],
  );

  return <AppStateContext.Provider value={value}>{children}</AppStateContext.Provider>;
}

export function useAppState(): AppState {
  const state = useContext(AppStateContext);
  if (!state) throw new Error("useAppState must be used within AppStateProvider");
  return state;
}
