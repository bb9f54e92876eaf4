#include "lib/dispatch.hpp"

#include "commands/command_table.hpp"
#include "state/app_state.hpp"

namespace dornavelt {

bool dispatch_command(framework::App& app, framework::Invocation& call) {
    const commands::BoundCommand* command = commands::find_command(call.command);
    if (!command) return false;
    AppState* state = app.try_state<AppState>();
    if (command->spec->mode == commands::Mode::Inline) {
        commands::CallContext context{*state, app};
        call.responder.answer(command->call(call.args, context));
        return true;
    }
    // Detached: nothing waits for the task, and its answer is dropped if the page has gone.
    app.spawn([command, state, &app, args = std::move(call.args), responder = call.responder] {
        commands::CallContext context{*state, app};
        responder.answer(command->call(args, context));
    });
    return true;
}

}  // namespace dornavelt
