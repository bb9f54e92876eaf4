#include "lib/dispatch.hpp"

#include "commands/command_table.hpp"
#include "state/app_state.hpp"

namespace dornavelt {

namespace {

void answer(const commands::CommandRow& command, const nlohmann::json& args, commands::CallContext& context,
            const framework::Responder& responder) {
    responder.answer(command.call(args, context));
}

}  // namespace

bool dispatch_command(framework::App& app, framework::Invocation& call) {
    const commands::CommandRow* command = commands::find_command(call.command);
    if (!command) return false;
    AppState* state = app.try_state<AppState>();
    if (!state) {
        call.responder.answer(framework::reply_error(std::string(kAppStateUnavailable)));
        return true;
    }
    if (command->mode == commands::Mode::Inline) {
        commands::CallContext context{*state, app};
        answer(*command, call.args, context, call.responder);
        return true;
    }
    // Detached: nothing waits for the task, and its answer is dropped if the page has gone.
    app.spawn([command, state, &app, args = std::move(call.args), responder = call.responder] {
        commands::CallContext context{*state, app};
        answer(*command, args, context, responder);
    });
    return true;
}

}  // namespace dornavelt
