/*
 * Reads settings from environment variables, with a fallback for values that cannot be used.
 */
#include "util/settings.hpp"

#include <cstdlib>

#include "util/text.hpp"
#include "util/utf8.hpp"

namespace dornavelt {

std::string setting_value(const char* variable, std::string_view fallback) {
    const char* raw = std::getenv(variable);
    if (raw == nullptr || !utf8::is_valid(raw)) return std::string(fallback);
    const std::string_view trimmed = trim(raw);
    if (trimmed.empty()) return std::string(fallback);
    return std::string(trimmed);
}

std::string base_address_setting(const char* variable, std::string_view fallback) {
    // The fallback loses its trailing slashes too. A value of slashes alone comes out empty; the
    // fallback does not replace it.
    std::string value = setting_value(variable, fallback);
    while (!value.empty() && value.back() == '/') value.pop_back();
    return value;
}

}  // namespace dornavelt
