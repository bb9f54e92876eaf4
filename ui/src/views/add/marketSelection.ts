import type { MarketSkill } from "../../api/types";

// A listing is named by its source and remote id together: two sources may share a remote id.
export interface ListingKey {
  source: string;
  remoteId: string;
}

export const listingKey = (listing: Pick<MarketSkill, "source" | "remote_id">): ListingKey => ({
  source: listing.source,
  remoteId: listing.remote_id,
});

export const sameListing = (a: ListingKey | null, b: ListingKey | null): boolean =>
  a === b || (a !== null && b !== null && a.source === b.source && a.remoteId === b.remoteId);

export const findListing = (items: readonly MarketSkill[], key: ListingKey | null): MarketSkill | null =>
  (key && items.find((item) => sameListing(listingKey(item), key))) || null;

// The selection an answer leaves: none without items, the same listing while the answer still holds it, else the
// first listing.
export function followSelection(items: readonly MarketSkill[], selected: ListingKey | null): ListingKey | null {
  const first = items[0];
  if (!first) return null;
  return findListing(items, selected) ? selected : listingKey(first);
}

// Counted in characters, not UTF-16 units.
export const MINIMUM_QUERY_LENGTH = 2;
export const isSearchable = (query: string) => [...query].length >= MINIMUM_QUERY_LENGTH;
