#include "commands/command_table.hpp"

#include "commands/app_paths.hpp"

namespace dornavelt::commands {

namespace {

// One line per command whose function exists; the row in command_specs.hpp fixes its arguments and mode.
constexpr BoundCommand kBound[] = {
    bind<"get_app_paths", &get_app_paths>(),
};

}  // namespace

const BoundCommand* find_command(std::string_view name) {
    for (const auto& command : kBound) {
        if (command.spec->name == name) return &command;
    }
    return nullptr;
}

std::optional<framework::Reply> call_command(std::string_view name, const nlohmann::json& args,
                                             CallContext& context) {
    const BoundCommand* command = find_command(name);
    if (!command) return std::nullopt;
    return command->call(args, context);
}

}  // namespace dornavelt::commands
