#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "error/app_error.hpp"

namespace dornavelt::commands {

// A command's answer: its value, or the text the page receives as the failure.
template <class T>
using CommandResult = std::expected<T, std::string>;

// The value unchanged, or the error's display text.
template <class T>
CommandResult<T> command_result(Result<T> result) {
    if (!result) return std::unexpected(result.error().display());
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*result);
    }
}

// A result whose error is already the text the page shows passes unchanged.
template <class T>
CommandResult<T> command_result(CommandResult<T> result) {
    return result;
}

}  // namespace dornavelt::commands
