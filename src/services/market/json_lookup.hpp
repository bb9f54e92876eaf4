#pragma once

// Typed lookups in untyped registry answers. A field is looked for under a list of JSON Pointers tried in order; a
// pointer counts only when it leads to a value of the wanted kind, otherwise the next one is tried.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace dornavelt::services::market {

using Pointers = std::initializer_list<std::string_view>;

// The value at an RFC 6901 pointer, or null when the path leads nowhere.
const nlohmann::json* at_pointer(const nlohmann::json& value, std::string_view pointer);

// A JSON string (the empty string counts).
std::optional<std::string> find_text(const nlohmann::json& value, Pointers pointers);
// A number the reader holds as an integer within the signed 64-bit range; fractions, exponents and larger values
// do not count.
std::optional<int64_t> find_integer(const nlohmann::json& value, Pointers pointers);
// JSON true or false.
std::optional<bool> find_flag(const nlohmann::json& value, Pointers pointers);

}  // namespace dornavelt::services::market
