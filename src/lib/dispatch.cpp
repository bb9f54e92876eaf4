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
    auto run = [command, state, &app, args = std::move(call.args), responder = call.responder] {
        commands::CallContext context{*state, app};
        answer(*command, args, context, responder);
    };
    // Either way detached: the main loop goes on at once, and an answer is dropped if the page has gone.
    if (command->mode == commands::Mode::Inline) {
        app.run_serial(std::move(run));
    } else {
        app.spawn(std::move(run));
    }
    return true;
}

}  // namespace dornavelt
