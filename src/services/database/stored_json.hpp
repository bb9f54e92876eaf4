#pragma once

#include <string_view>

#include "error/app_error.hpp"
#include "util/strict_json/record.hpp"

namespace dornavelt::services::database {

// A record stored as JSON text in a column; text that no longer reads is InvalidInput with the reader's message.
template <class T>
Result<T> read_stored_json(std::string_view text) {
    auto value = strict_json::read_json<T>(text);
    if (!value) return fail(AppError::invalid_input(value.error().display()));
    return std::move(*value);
}

}  // namespace dornavelt::services::database
