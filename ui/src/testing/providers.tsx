import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import type { ReactNode } from "react";
import type { Locale } from "../api/types";
import { setUpI18n } from "../i18n";
import { AppStateProvider } from "../state/AppStateProvider";

// The page's providers around a hook or component under test; reads fail at once instead of retrying.
export function testProviders(language: Locale = "en") {
  const i18n = setUpI18n(language);
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const wrapper = ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={client}>
      <AppStateProvider>{children}</AppStateProvider>
    </QueryClientProvider>
  );
  return { client, i18n, wrapper };
}
