/*
 * Checks event names byte by byte and turns a refusal into an error text that quotes the name.
 */
#include "framework/event.hpp"

namespace dornavelt::framework {

namespace {
bool is_name_char(char c) {
    // Explicit ranges keep the test independent of the locale; the bytes of a non-ASCII UTF-8
    // letter match none of them.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
}
}  // namespace

bool is_valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        if (!is_name_char(c)) return false;
    }
    return true;
}

std::expected<void, std::string> check_event_name(std::string_view name) {
    if (is_valid_event_name(name)) return {};
    return std::unexpected("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`, and not be "
                           "empty: `" + std::string(name) + "`");
}

}  // namespace dornavelt::framework
