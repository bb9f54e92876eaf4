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
bool is_valid_event_name(std::string_view name);

// Checks the name; the error is the framework's text naming the rule.
std::expected<void, std::string> check_event_name(std::string_view name);

}  // namespace dornavelt::framework
