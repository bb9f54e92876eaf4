#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace dornavelt::framework {

// One event on its way to the page; the payload is JSON text.
struct Event {
    std::string name;
    std::string payload_json;
};

// Letters, digits and "-", "/", ":", "_"; never empty.
inline bool is_valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '/' || c == ':' || c == '_';
        if (!allowed) return false;
    }
    return true;
}

// Checks the name; the error is the framework's text naming the rule.
inline std::expected<void, std::string> check_event_name(std::string_view name) {
    if (is_valid_event_name(name)) return {};
    return std::unexpected("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`, and not be "
                           "empty: `" + std::string(name) + "`");
}

}  // namespace dornavelt::framework
