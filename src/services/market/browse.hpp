#pragma once

// The two reads of the online directory and the local status of their listings. Both reads wait for the network;
// the status is looked up afterwards on the locked connection. A read's own refusal is shown as it stands, so its
// failure is the text the page shows.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"
#include "models/online.hpp"
#include "services/database/sqlite.hpp"
#include "services/http/client.hpp"

namespace dornavelt::services::market {

// A query shorter than 2 bytes once trimmed is refused before anything is sent; the limit defaults to 30 and is
// kept within 1 to 50. A registry failure comes back as a source error beside no items.
std::expected<MarketSearchResponse, std::string> search_listings(const http::HttpClient& client,
                                                                 std::string_view query,
                                                                 std::optional<uint64_t> limit);

// A ClawHub listing read again from the registry by owner and slug; a directory listing through its snapshot. A
// listing of another source is refused first.
std::expected<MarketSkillDetail, std::string> fetch_listing_detail(const http::HttpClient& client,
                                                                   const MarketSkill& listing);

// "installed" when an origin of that source and remote id is recorded, else "name_conflict" when a library skill
// has the slug, else "available". The caller holds the database lock.
Result<std::string> local_status(database::Connection& db, const MarketSkill& listing);
// Sets each listing's local status; the first lookup that fails fails them all.
Result<void> mark_local_statuses(database::Connection& db, std::vector<MarketSkill>& listings);

}  // namespace dornavelt::services::market
