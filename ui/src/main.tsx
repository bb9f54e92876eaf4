import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppRoot } from "./app/AppRoot";
import { vaultSkillsQuery } from "./api/queries";
import { currentLocale, setUpI18n } from "./i18n";
import { detectLanguage } from "./state/detectLanguage";
import { readStored, storageKeys } from "./state/storage";
import "./styles.css";

const i18n = setUpI18n(detectLanguage(readStored(storageKeys.language), navigator.languages, navigator.language));

const queryClient = new QueryClient();
// The library's first rows wait for its list alone: it is asked for before anything is drawn.
void queryClient.prefetchQuery(vaultSkillsQuery(currentLocale(i18n)));

createRoot(document.getElementById("root") as HTMLElement).render(
  <StrictMode>
    <QueryClientProvider client={queryClient}>
      <AppRoot />
    </QueryClientProvider>
  </StrictMode>,
);
