#pragma once

#include <cstdint>
#include <string>

namespace dornavelt {

// Now in UTC as RFC 3339 with "+00:00"; the fraction is written only when it is not zero, with 3, 6 or 9 digits.
std::string now_rfc3339();
// The same layout for a given instant.
std::string format_rfc3339(int64_t unix_seconds, uint32_t nanos);
int64_t unix_seconds_now();
int64_t unix_millis_now();

}  // namespace dornavelt
