#pragma once

// How a registry answer outside 200-299 is reported: as a source error of a search, or as an Http error of a detail
// or download. The two read the Retry-After header by different rules.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error/app_error.hpp"

namespace dornavelt::services::market {

// A failed search, shown beside the results rather than failing the command.
struct SearchFailure {
    std::string message;
    std::optional<uint64_t> retry_after_seconds;
};

// The seconds of a Retry-After value: visible ASCII only, then an optional "+" and decimal digits that fit 64 bits.
std::optional<uint64_t> retry_after_seconds(std::optional<std::string_view> retry_after);

// A search answer's failure: the body as received when it is not blank, else "ClawHub returned {status}".
SearchFailure search_failure(std::string_view status, std::string_view body, std::optional<std::string_view> retry_after);

// Http "ClawHub returned {status}: {trimmed body}" and, when Retry-After is visible ASCII, " Retry after {value}
// seconds." with the value as written.
AppError registry_http_error(std::string_view status, std::string_view body, std::optional<std::string_view> retry_after);

}  // namespace dornavelt::services::market
