#pragma once

// How a registry answer outside 200-299 is reported: as a source error of a search, or as an Http error of a detail
// or download. The two read the Retry-After header by different rules.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "error/app_error.hpp"
#include "services/http/request.hpp"

namespace dornavelt::services::market {

// A failed search, shown beside the results rather than failing the command.
struct SearchFailure {
    std::string message;
    std::optional<uint64_t> retry_after_seconds;
};

// The answer when its status is 2xx. Else the body as received when it is not blank, or "ClawHub returned
// {status}", with the seconds of a Retry-After that is visible ASCII, an optional "+" and digits fitting 64 bits.
std::expected<http::Response, SearchFailure> ensure_success(http::Response answer);

// Http "ClawHub returned {status}: {trimmed body}", followed by " Retry after {value} seconds." when Retry-After is
// visible ASCII, its value as written.
AppError http_error(const http::Response& answer);

}  // namespace dornavelt::services::market
