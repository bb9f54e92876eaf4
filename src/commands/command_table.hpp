#pragma once

#include <optional>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/command_binding.hpp"

namespace dornavelt::commands {

// Every command the page may call, one row each.
std::span<const CommandRow> command_rows();

// The command of that exact name (case-sensitive), or null.
const CommandRow* find_command(std::string_view name);

// Reads the arguments and runs the command on the calling thread, whatever its mode; none for a name without a row.
std::optional<framework::Reply> call_command(std::string_view name, const nlohmann::json& args, CallContext& context);

}  // namespace dornavelt::commands
