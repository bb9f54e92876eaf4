#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>

#include <nlohmann/json.hpp>

#include "framework/app_handle.hpp"
#include "framework/frontend.hpp"
#include "framework/main_executor.hpp"
#include "framework/responder.hpp"
#include "framework/window.hpp"
#include "util/executor.hpp"

namespace dornavelt::framework {

class App;

// One call from the page as the command handler receives it.
struct Invocation {
    std::string command;
    nlohmann::json args;  // an object
    Responder responder;
};

// Takes the call and answers it (now or later, from any thread) and returns true, or returns false for a name it does
// not know; the framework then answers with its unknown-command text.
using InvokeHandler = std::function<bool(App&, Invocation&)>;
using SetupHook = std::function<std::expected<void, std::string>(App&)>;
using PageLoadHook = std::function<void(App&, Window&, PageLoadEvent)>;

using StateRegistry = std::map<std::type_index, std::shared_ptr<void>>;

// The running application: managed state, the main executor, the lanes of the builder's executor and the front end.
class App final : public AppHandle {
public:
    App(MainExecutor::Context context, Executor& lanes, StateRegistry states, InvokeHandler handler,
        PageLoadHook page_load, Frontend& frontend);

    std::expected<void, std::string> emit_json(std::string_view event, std::string payload_json) override;
    void spawn(std::function<void()> task) override;
    void run_serial(std::function<void()> job) override;
    std::stop_token stop_token() override { return lanes_.stop_token(); }
    void dispatch(std::function<void()> job) override;
    Window* find_window(std::string_view label) override;
    void exit(int exit_status) override { executor_.quit(exit_status); }

    // Runs `job` on the main thread, after what was posted before it. From any thread.
    void post(std::function<void()> job) { executor_.post(std::move(job)); }
    MainExecutor& executor() { return executor_; }

    // For front ends, on the main thread: a responder that settles call `id` of this front end.
    Responder responder(CallId id, std::string command);
    // For front ends, on the main thread: hands one call to the framework's commands or to the command handler.
    void invoke(std::string command, nlohmann::json args, Responder responder);
    // For front ends, on the main thread.
    void page_load(Window& window, PageLoadEvent event);

protected:
    void* find_state(std::type_index type) override;

private:
    Reply framework_command(std::string_view command, const nlohmann::json& args);

    // Stopped before the application goes: its jobs still post their answers while they wind down.
    MainExecutor executor_;
    Executor& lanes_;
    StateRegistry states_;
    InvokeHandler handler_;
    PageLoadHook page_load_;
    Frontend& frontend_;
};

// Why run() stopped the program.
struct RunError {
    enum class Kind { Frontend, Setup };
    Kind kind;
    std::string message;
};

// Collects the managed state and the hooks, then runs the application on a front end.
class Builder {
public:
    Builder();
    ~Builder();

    // Refused (false) when a state of that type is registered already.
    template <class T>
    bool manage(std::shared_ptr<T> state) {
        return states_.emplace(std::type_index(typeid(T)), std::move(state)).second;
    }
    Builder& on_page_load(PageLoadHook hook);
    Builder& setup(SetupHook hook);
    Builder& invoke_handler(InvokeHandler handler);

    // Starts the front end, runs the set-up hook, then the main loop on the calling thread until App::exit; then tells
    // running work to stop, stops the front end and stops the executor: the work queued by then runs to its end and
    // every lane is joined; returns the exit status. SIGTERM and SIGINT end the loop as App::exit(0) does, from the
    // moment run() starts (a signal during set-up ends the loop as soon as it runs) until the builder goes. Once.
    std::expected<int, RunError> run(Frontend& frontend, MainExecutor::Context context = MainExecutor::Context::Own);

    App* app() { return app_.get(); }
    // Told to stop when the run's executor stops, for what the managed state starts that should then stop too.
    std::stop_token stop_token() const { return executor_.stop_token(); }
    // The executor's parallel helpers, for the managed state whose work shares out its reads and copies.
    ParallelHelpers& parallel_helpers() { return executor_.parallel_helpers(); }

private:
    class QuitOnSignals;

    std::unique_ptr<App> app_;
    Executor executor_;  // after app_: stopped before the application whose main loop its jobs post to
    std::unique_ptr<QuitOnSignals> quit_on_signals_;  // after app_: gone before it
    StateRegistry states_;
    PageLoadHook page_load_;
    SetupHook setup_;
    InvokeHandler handler_;
};

}  // namespace dornavelt::framework
