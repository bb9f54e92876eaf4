#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/command_binding.hpp"

namespace dornavelt::commands {

// The command of that exact name that has a function, or null.
const BoundCommand* find_command(std::string_view name);

// Reads the arguments and runs the command on the calling thread, whatever its mode; none for a name without a
// bound command.
std::optional<framework::Reply> call_command(std::string_view name, const nlohmann::json& args, CallContext& context);

}  // namespace dornavelt::commands
