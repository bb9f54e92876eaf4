#include "lib/dispatch.hpp"

#include "commands/command_table.hpp"
#include "lib/memory_return.hpp"
#include "state/app_state.hpp"

namespace dornavelt {

namespace {

// Runs the command and hands its answer on; a large one has its memory given back afterwards.
void answer(const commands::CommandRow& command, const nlohmann::json& args, commands::CallContext& context,
            const framework::Responder& responder) {
    run_returning_memory(context.app, [&] {
        framework::Reply reply = command.call(args, context);
        const size_t bytes = reply ? reply->size() : 0;
        responder.answer(std::move(reply));
        return bytes;
    });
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
