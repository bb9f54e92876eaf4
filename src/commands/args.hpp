#pragma once

// Reading one argument of a command call by its key. A failure is the whole text that the call fails with.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/request_readers.hpp"
#include "util/json_forms.hpp"

namespace dornavelt::commands {

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);
// "command {command} missing required key {key}"
std::string missing_key_text(std::string_view command, std::string_view key);
// The value under `key`, or none when it is absent (or the arguments are no object).
const nlohmann::json* find_arg(const nlohmann::json& args, std::string_view key);

// "Invalid input: …" when a path argument ("path", "paths", "candidatePath", "projectRoot", at any depth) holds a
// NUL character: the system would act on the text before it, another place than the one named.
std::optional<std::string> refuse_path_with_nul(const nlohmann::json& args);

// T is any type that read_json reads. An absent key reads as none for an optional T and fails otherwise; null is
// none only for an optional T.
template <class T>
std::expected<T, std::string> read_arg(const nlohmann::json& args, std::string_view key, std::string_view command) {
    const nlohmann::json* value = find_arg(args, key);
    if (!value) {
        if constexpr (IsOptional<T>::value) {
            return T{};
        } else {
            return std::unexpected(invalid_args_text(key, command, missing_key_text(command, key)));
        }
    }
    auto read = read_json<T>(*value);
    if (!read) return std::unexpected(invalid_args_text(key, command, read.error()));
    return read;
}

}  // namespace dornavelt::commands
