import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppRoot } from "./app/AppRoot";
import { setUpI18n } from "./i18n";
import { detectLanguage } from "./state/detectLanguage";
import { readStored, storageKeys } from "./state/storage";
import "./styles.css";

setUpI18n(detectLanguage(readStored(storageKeys.language), navigator.languages, navigator.language));

const queryClient = new QueryClient();

createRoot(document.getElementById("root") as HTMLElement).render(
  <StrictMode>
    <QueryClientProvider client={queryClient}>
      <AppRoot />
    </QueryClientProvider>
  </StrictMode>,
);
