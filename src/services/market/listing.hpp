#pragma once

// Mapping registry search results into listings, with each listing's security status.

#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "models/online.hpp"
#include "services/market/json_lookup.hpp"

namespace dornavelt::services::market {

inline constexpr std::string_view kClawhubSource = "clawhub";
inline constexpr std::string_view kSkillsShSource = "skills-sh";

// Refuses a listing of any source but these two with "Unsupported market source: {source}", the text as the page
// shows it.
std::expected<void, std::string> check_market_source(const MarketSkill& listing);

// One search result as a listing with local status "available", or none when it lacks an owner, a slug or (for a
// directory item) a valid directory id.
std::optional<MarketSkill> parse_search_item(const nlohmann::json& item);

// The ClawHub status of a search result or a detail answer: the first suspicion flag decides (true: "warning"),
// else the first verdict text as received, else "unreviewed".
std::string security_status(const nlohmann::json& value);

// The status of a directory item from its upstream scanners: any "fail" or "warn" gives "warning", only "pass"
// gives "clean", anything else "unreviewed".
std::string upstream_scanner_status(const nlohmann::json& item);

// The first pointer holding an integer, as milliseconds since the epoch in RFC 3339 (fraction only when not whole
// seconds); none when no pointer holds one or the instant falls outside the years 1 to 9999.
std::optional<std::string> millis_at(const nlohmann::json& value, Pointers pointers);

// The web page of a ClawHub skill.
std::string clawhub_skill_page(std::string_view owner, std::string_view slug);

}  // namespace dornavelt::services::market
