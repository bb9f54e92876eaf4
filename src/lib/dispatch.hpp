#pragma once

#include "framework/app.hpp"

namespace dornavelt {

// The framework's command handler: finds the command, queues an inline one on the serial lane and starts a task one
// on the task lane. False for a name without a command.
bool dispatch_command(framework::App& app, framework::Invocation& call);

}  // namespace dornavelt
