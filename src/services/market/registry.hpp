#pragma once

// The registry's read requests. None sets headers of its own, retries or caches; redirects are followed as
// the transport allows.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"
#include "models/online.hpp"
#include "services/http/client.hpp"
#include "services/http/request.hpp"
#include "services/market/registry_errors.hpp"

namespace dornavelt::services::market {

// A GET of the registry base address followed by `path_and_query`, following redirects.
http::Request registry_get(const std::string& path_and_query);

// The listings of one search, in the registry's order, results that cannot be mapped dropped; an answer without a
// "results" array has none. Any failure is a SearchFailure.
std::expected<std::vector<MarketSkill>, SearchFailure> search_clawhub(const http::HttpClient& client,
                                                                      std::string_view query, uint64_t limit);

// The detail of one ClawHub skill; owner and slug are validated before anything is sent.
Result<MarketSkillDetail> get_clawhub_detail(const http::HttpClient& client, std::string_view owner,
                                             std::string_view slug);

}  // namespace dornavelt::services::market
