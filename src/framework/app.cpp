/*
 * Runs the application from start to shutdown. Builder::run makes the App from the collected state
 * and hooks, starts the front end, runs the set-up hook, then the main loop, and winds down in a
 * fixed order. A page's call enters through App::invoke, goes to the framework's own commands or
 * to the registered handler, and is answered through a Responder. Replies and events are both
 * posted to the main executor, so the front end is handed them on the main thread whichever thread
 * produced them.
 */
#include "framework/app.hpp"

#include <glib-unix.h>
#include <signal.h>

#include <array>
#include <cstdio>
#include <exception>
#include <vector>

namespace dornavelt::framework {

namespace {

// The framework commands granted to the page's window; everything else under "plugin:" is refused.
constexpr std::string_view kWindowPrefix = "plugin:window|";
// Matched against the whole text after the prefix, so "plugin:window|close" is refused although
// the prefix fits.
constexpr std::array<std::string_view, 4> kWindowVerbs = {"start_dragging", "internal_toggle_maximize",
                                                          "set_decorations", "set_title_bar_style"};

// An exception_ptr can be looked into only by throwing it again and catching it; a thrown value
// not derived from std::exception gets the fixed text.
std::string what_of(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

// An exception that escapes a task is reported and ends only that task.
void run_guarded(const std::function<void()>& task) {
    try {
        task();
    } catch (...) {
        std::fprintf(stderr, "Dornavelt task failed: %s\n", what_of(std::current_exception()).c_str());
    }
}

}  // namespace

// The state, handler and hook are moved in, but the lanes and the front end are held by reference
// and must stay alive while the App uses them.
App::App(MainExecutor::Context context, Executor& lanes, StateRegistry states, InvokeHandler handler,
         PageLoadHook page_load, Frontend& frontend)
    : executor_(context),
      lanes_(lanes),
      states_(std::move(states)),
      handler_(std::move(handler)),
      page_load_(std::move(page_load)),
      frontend_(frontend) {}

std::expected<void, std::string> App::emit_json(std::string_view event, std::string payload_json) {
    // Checked on the calling thread, so a bad name is reported at once; after the post the caller
    // learns nothing more about the event.
    if (auto checked = check_event_name(event); !checked) return checked;
    // The Event owns its name and payload, because the view passed in may be gone when the main
    // loop gets to the job.
    executor_.post([this, e = Event{std::string(event), std::move(payload_json)}] { frontend_.emit(e); });
    return {};
}

void App::spawn(std::function<void()> task) {
    lanes_.spawn([task = std::move(task)] { run_guarded(task); });
}

void App::run_serial(std::function<void()> job) {
    lanes_.run_serial([job = std::move(job)] { run_guarded(job); });
}

void App::dispatch(std::function<void()> job) {
    // On the main thread the job runs inside this call and so overtakes jobs already posted; use
    // post where that order matters.
    if (executor_.on_main_thread()) {
        job();
    } else {
        executor_.post(std::move(job));
    }
}

Window* App::find_window(std::string_view label) { return frontend_.find_window(label); }

void* App::find_state(std::type_index type) {
    auto it = states_.find(type);
    // The registry keeps ownership; the caller gets a plain pointer into it.
    return it == states_.end() ? nullptr : it->second.get();
}

Responder App::responder(CallId id, std::string command) {
    return Responder(std::move(command), [this, id](Reply reply) {
        // Posted even when the answer is given on the main thread, so resolve doesn't run inside
        // the call that answers. The lambda is mutable so the reply can be moved out of it.
        executor_.post([this, id, reply = std::move(reply)]() mutable { frontend_.resolve(id, std::move(reply)); });
    });
}

void App::invoke(std::string command, nlohmann::json args, Responder responder) {
    // Names with this prefix end here, so the registered handler never sees them.
    if (command.starts_with("plugin:")) {
        responder.answer(framework_command(command, args));
        return;
    }
    Invocation invocation{std::move(command), std::move(args), std::move(responder)};
    try {
        // A handler that returns false must leave the responder in the invocation, since the
        // unknown-command reply is sent through it. Without a handler, each call that gets here is
        // answered that way.
        if (!handler_ || !handler_(*this, invocation)) {
            invocation.responder.answer(reply_error(command_not_found(invocation.command)));
        }
    } catch (...) {
        invocation.responder.answer(
            reply_error("command " + invocation.command + " failed: " + what_of(std::current_exception())));
    }
}

Reply App::framework_command(std::string_view command, const nlohmann::json& args) {
    if (command == "plugin:event|listen" || command == "plugin:event|unlisten") {
        return "null";  // subscriptions live in the page's bridge script
    }
    if (command == "plugin:event|emit" || command == "plugin:event|emit_to") {
        auto event = args.find("event");
        if (event == args.end() || !event->is_string()) return reply_error("invalid args `event` for command `emit`");
        auto payload = args.find("payload");
        // A missing payload is sent as JSON null; a present one is turned back into JSON text,
        // which is the form emit_json takes.
        auto sent = emit_json(event->get<std::string>(), payload == args.end() ? "null" : payload->dump());
        if (!sent) return reply_error(sent.error());
        return "null";
    }
    if (command.starts_with(kWindowPrefix)) {
        auto verb = command.substr(kWindowPrefix.size());
        for (auto granted : kWindowVerbs) {
            if (verb == granted) return frontend_.window_call(verb, args);
        }
    }
    return reply_error(std::string(command) + " not allowed on window main");
}

void App::page_load(Window& window, PageLoadEvent event) {
    if (page_load_) page_load_(*this, window, event);
}

// Signal sources on the main loop's context: the signal handler only wakes the loop, which then quits. While the
// sources exist a signal no longer ends the process by itself, even once the loop has stopped.
class Builder::QuitOnSignals {
public:
    explicit QuitOnSignals(App& app) {
        for (int signal : {SIGTERM, SIGINT}) {
            GSource* source = g_unix_signal_source_new(signal);
            g_source_set_callback(source, &QuitOnSignals::quit, &app, nullptr);
            // Attaching takes the context's own reference, while the vector keeps the one from
            // creation; the destructor therefore both destroys the source and drops that
            // reference.
            g_source_attach(source, app.executor().context());
            sources_.push_back(source);
        }
    }
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;
    ~QuitOnSignals() {
        for (GSource* source : sources_) {
            g_source_destroy(source);
            g_source_unref(source);
        }
    }

private:
    static gboolean quit(gpointer app) {
        static_cast<App*>(app)->exit(0);
        // Keeps the source attached, so a repeated signal is also caught here.
        return G_SOURCE_CONTINUE;
    }

    std::vector<GSource*> sources_;
};

Builder::Builder() = default;
Builder::~Builder() = default;

Builder& Builder::on_page_load(PageLoadHook hook) {
    page_load_ = std::move(hook);
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
    handler_ = std::move(handler);
    return *this;
}

std::expected<int, RunError> Builder::run(Frontend& frontend, MainExecutor::Context context) {
    // The state and hooks are moved out of the builder, which is why it can run only once.
    app_ = std::make_unique<App>(context, executor_, std::move(states_), std::move(handler_), std::move(page_load_),
                                 frontend);
    quit_on_signals_ = std::make_unique<QuitOnSignals>(*app_);
    if (auto started = frontend.start(*app_); !started) {
        return std::unexpected(RunError{RunError::Kind::Frontend, started.error()});
    }
    if (setup_) {
        if (auto done = setup_(*app_); !done) {
            // The front end is already running at this point, so it is stopped before the error
            // goes back; a front end that failed to start is not.
            frontend.stop();
            return std::unexpected(RunError{RunError::Kind::Setup, done.error()});
        }
    }
    frontend.serving();
    // Blocks until the loop is told to quit, and yields the status given to exit.
    int status = app_->executor().run();
    // Told before the front end goes, so that what hears it (a dialog that closes, a later start that then waits)
    // does so as soon as the loop has ended.
    executor_.request_stop();
    frontend.stop();
    // Joins the lanes last; jobs still finishing can post to the main executor, since app_ is
    // still there.
    executor_.stop();
    return status;
}

}  // namespace dornavelt::framework
