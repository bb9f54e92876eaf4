#pragma once

#include "framework/app.hpp"

namespace dornavelt {

// The framework's command handler: finds the command, runs an inline one at once on the main thread and a task one
// on the task pool. False for a name without a command.
bool dispatch_command(framework::App& app, framework::Invocation& call);

}  // namespace dornavelt
