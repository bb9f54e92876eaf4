#pragma once

// Header values of registry answers, read by the registry's rules: a value counts only when every byte is a tab or
// visible ASCII (32-126).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "services/http/request.hpp"

namespace dornavelt::services::market {

bool is_visible_ascii(std::string_view value);

// The first header of that name when its value is visible ASCII; null otherwise.
const std::string* visible_header(const http::Response& answer, std::string_view name);

// A visible header holding an optional "+" and decimal digits that fit 64 bits, as its number.
std::optional<uint64_t> header_number(const http::Response& answer, std::string_view name);

}  // namespace dornavelt::services::market
