#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace dornavelt::framework {

// The answer to one call from the page: the value as JSON text, or the bare error text.
using Reply = std::expected<std::string, std::string>;

inline Reply reply_error(std::string text) { return std::unexpected(std::move(text)); }

// The framework's own answer to a name that no handler took.
inline std::string command_not_found(std::string_view name) {
    return "command " + std::string(name) + " not found";
}

}  // namespace dornavelt::framework
