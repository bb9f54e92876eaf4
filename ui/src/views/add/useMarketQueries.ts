import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import * as commands from "../../api/commands";
import { queryKeys } from "../../api/queryKeys";
import type { MarketInstallResult, MarketSkill } from "../../api/types";
import { isSearchable, type ListingKey, listingKey } from "./marketSelection";

export function useMarketSearch(submittedQuery: string) {
  return useQuery({
    queryKey: queryKeys.marketSearch(submittedQuery),
    queryFn: () => commands.searchMarketSkills(submittedQuery, 30),
    enabled: isSearchable(submittedQuery),
    staleTime: 60_000,
  });
}

export function useMarketDetail(listing: MarketSkill | null) {
  return useQuery({
    queryKey: listing ? queryKeys.marketDetail(listing.source, listing.remote_id) : queryKeys.marketDetail(),
    queryFn: () => commands.getMarketSkillDetail(listing!),
    enabled: listing !== null,
    staleTime: 300_000,
  });
}

export interface InstallVariables {
  listing: MarketSkill;
  locale: string;
  // The search the install was started from, read again afterwards for the listings' local status.
  query: string;
}

export interface KeyedInstallResult {
  key: ListingKey;
  result: MarketInstallResult;
}

// The one install of the view. The result is handed on with the listing it was started for, so that a result
// that arrives after the user picked another listing is never shown against that one.
export function useMarketInstall(onInstalled: (installed: KeyedInstallResult) => void, onFailed: (reason: unknown) => void) {
  const client = useQueryClient();
  return useMutation({
    mutationFn: ({ listing, locale }: InstallVariables) => commands.installMarketSkill({ skill: listing, locale }),
    onSuccess: (result, { listing, query }) => {
      void client.invalidateQueries({ queryKey: queryKeys.skillsRoot });
      void client.invalidateQueries({ queryKey: queryKeys.marketSearch(query) });
      // The panel reads the detail's listing: it has to learn the new local status too.
      void client.invalidateQueries({ queryKey: queryKeys.marketDetailRoot });
      onInstalled({ key: listingKey(listing), result });
    },
    onError: onFailed,
  });
}
