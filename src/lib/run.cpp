/*
 * Takes the program from its command line to its exit status. run claims the data folder, opens
 * the state, registers that state, the hooks and the command handler with the builder, and then
 * runs the builder on one of two front ends: the bridge for --serve, the desktop module otherwise.
 * Everything is registered before the builder runs. The helpers above run print the reason for a
 * failure to standard error and turn it into a status.
 */
#include "lib/run.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "framework/app.hpp"
#include "framework/bridge_frontend.hpp"
#include "framework/desktop_module.hpp"
#include "framework/single_instance.hpp"
#include "framework/virtual_tray.hpp"
#include "lib/app_info.hpp"
#include "lib/bridge_port.hpp"
#include "lib/dispatch.hpp"
#include "lib/tray/actions.hpp"
#include "lib/tray/tray_refresh.hpp"
#include "state/app_state.hpp"
#include "util/paths.hpp"

namespace dornavelt {

namespace {

constexpr int kFailureStatus = 101;

struct Options {
    enum class Action { Run, Version, Help };
    Action action = Action::Run;
    bool serve = false;
    std::optional<uint16_t> port = std::nullopt;
};

std::optional<Options> parse_options(int argc, char** argv) {
    Options options;
    // Both options must stand alone: "--version --serve" reaches the loop below and is refused
    // there.
    if (argc == 2 && std::string_view(argv[1]) == "--version") return Options{.action = Options::Action::Version};
    if (argc == 2 && std::string_view(argv[1]) == "--help") return Options{.action = Options::Action::Help};
    // The order counts: "--serve --port 8080" is accepted, but "--port 8080 --serve" is refused,
    // as is a --port with nothing after it. When --port is repeated, the last one holds.
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--serve") {
            options.serve = true;
        } else if (arg == "--port" && i + 1 < argc && options.serve) {
            std::string_view text = argv[++i];
            uint16_t port = 0;
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
            // The whole text must be a number that fits: "80x" leaves a rest and "70000" overflows
            // uint16_t. 0 is accepted and passed on as given.
            if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
            options.port = port;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

constexpr const char* kUsage = "usage: dornavelt [--serve [--port N]]\n       dornavelt --version | --help\n";

void print_help() {
    std::printf("%s %s: %s\n\n%s\n", app_info::kProductName, app_info::kVersion, app_info::kDescription, kUsage);
    std::printf(
        "Without options Dornavelt opens its window.\n"
        "  --serve     run without a window: serve the interface on 127.0.0.1 and, once started, print\n"
        "              DORNAVELT_BRIDGE_URL=<its address> to open in a browser on this machine\n"
        "  --port N    the port for --serve (default: the previous run's when free, else a free one)\n"
        "  --version   print the version\n"
        "  --help      print this text\n");
}

// The exit status of a run; why it failed goes to standard error.
int exit_status(const std::expected<int, framework::RunError>& result) {
    if (result) return *result;
    if (result.error().kind == framework::RunError::Kind::Setup) {
        std::fprintf(stderr, "failed to set up Dornavelt: %s\n", result.error().message.c_str());
    } else {
        std::fprintf(stderr, "error while running Dornavelt: %s\n", result.error().message.c_str());
    }
    return kFailureStatus;
}

// Also used alone when the folders cannot be made, since there is no database path to name yet.
int state_failure(const AppError& error) {
    std::fprintf(stderr, "failed to initialize Dornavelt state: %s\n", error.debug().c_str());
    return kFailureStatus;
}

// Opening the state fails with these two kinds only on the database file, so the user is told which file and why.
int open_failure(const AppError& error, const std::filesystem::path& database) {
    state_failure(error);
    const bool database_kind = error.kind() == AppError::Kind::Database;
    if (database_kind || error.kind() == AppError::Kind::InvalidInput) {
        // A database error carries its reason in its source, an invalid input in its own text.
        // Errors of other kinds get only the line state_failure has printed.
        const std::string what = database_kind ? error.source().value_or("") : error.text();
        std::fprintf(stderr, "Dornavelt cannot use its database %s: %s.\n", path_to_text(database).c_str(),
                     what.c_str());
    }
    return kFailureStatus;
}

// Another program holds the data folder and runs on: a desktop start shows that program's window instead, when it
// has one.
int second_start(const framework::InstanceRefusal& refusal, const std::filesystem::path& folder, bool serve) {
    // Only a refusal that is not "taken" carries a message: the lock or the FIFO failed, and
    // nothing is known of another program.
    if (!refusal.taken) {
        std::fprintf(stderr, "failed to start Dornavelt: %s\n", refusal.message.c_str());
        return kFailureStatus;
    }
    // A --serve start never raises the other program's window. A desktop start gets past this line
    // only when its request could not be delivered, which is why the message below then speaks of
    // a program without a window.
    if (!serve && framework::ask_to_show_window(folder)) return 0;
    std::fprintf(stderr, "Dornavelt is already running for the data folder %s%s\n", path_to_text(folder).c_str(),
                 serve ? "" : ", without a window (--serve)");
    return kFailureStatus;
}

}  // namespace

int run(int argc, char** argv) {
    auto options = parse_options(argc, argv);
    if (!options) {
        // A command line that cannot be used ends with 2, apart from the 101 of a failed start.
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (options->action == Options::Action::Version) {
        std::printf("%s %s\n", app_info::kProductName, app_info::kVersion);
        return 0;
    }
    if (options->action == Options::Action::Help) {
        print_help();
        return 0;
    }

    // The folder is claimed before the state is opened: opening clears the Vault's staging folders.
    auto folders = AppState::make_folders();
    if (!folders) return state_failure(folders.error());
    // This must stay declared before the builder and the stop callback. Locals are destroyed in
    // reverse order, so the callback that marks the claim as closing is gone before the claim is,
    // and the folder stays locked until the state and the builder have been destroyed.
    auto instance = framework::claim_instance(folders->app_folder, !options->serve, [&folders] {
        std::fprintf(stderr, "Dornavelt is closing for the data folder %s; this start waits for it to end\n",
                     path_to_text(folders->app_folder).c_str());
    });
    if (!instance) return second_start(instance.error(), folders->app_folder, options->serve);
    // The builder holds the executor, whose helpers the state's reads and copies use and whose stop also breaks off
    // the state's network transfers.
    framework::Builder builder;
    // From the moment the work is told to stop, a later start waits for this program to end instead of turning to it.
    std::stop_callback closing(builder.stop_token(), [&instance] { framework::mark_closing(*instance); });
    auto state = AppState::open(*folders, builder.parallel_helpers(), builder.stop_token());
    if (!state) return open_failure(state.error(), folders->database);

    // Copied out now, because the next line moves the state into the builder and leaves the
    // pointer empty.
    const std::filesystem::path app_dir = (*state)->db_file.parent_path();
    builder.manage(std::shared_ptr<AppState>(std::move(*state)));
    // The window is shown only once its page has loaded, so it does not appear empty; Started is
    // ignored.
    builder.on_page_load([](framework::App&, framework::Window& window, framework::PageLoadEvent event) {
        if (event == framework::PageLoadEvent::Finished) window.show();
    });
    // The explicit conversion makes manage see the listener interface rather than the tray's own
    // class, so code that knows only the interface can ask for it.
    builder.manage(std::shared_ptr<commands::LoadoutChangeListener>(
        std::make_shared<app_tray::TrayRefreshAfterLoadoutChange>()));
    builder.setup([](framework::App& app) { return app_tray::setup_tray(app); });
    builder.invoke_handler(&dispatch_command);

    const char* hooks = std::getenv("DORNAVELT_TEST_HOOKS");
    // Only the exact value "1" turns the hooks on; "true" or an empty value leaves them off.
    const bool test_hooks = hooks != nullptr && std::strcmp(hooks, "1") == 0;
    if (options->serve) {
        // Without --port: the kept port when it can be bound, else a new one, kept from then on.
        const bool preferred = !options->port;
        const std::optional<uint16_t> kept = preferred ? kept_bridge_port(app_dir) : std::nullopt;
        // With --port 8080 the bridge gets 8080 as a demand. Without it, a kept 43210 is passed as
        // a preference, and with nothing kept the port is 0, which asks the system for a free one.
        framework::BridgeFrontend bridge({.port = options->port.value_or(kept.value_or(0)),
                                          .test_hooks = test_hooks,
                                          .announce = stdout,
                                          .port_is_preferred = preferred,
                                          .listening = [&app_dir, kept, preferred](uint16_t bound) {
                                              // With 43210 kept and bound, nothing is written; if
                                              // 43211 is bound instead, it replaces the kept one.
                                              // With nothing kept the comparison always differs,
                                              // so the first port is stored. A port given by
                                              // --port is never kept.
                                              if (preferred && bound != kept) keep_bridge_port(app_dir, bound);
                                          }});
        auto tray = std::make_shared<framework::VirtualTray>();
        // Managed as the TrayHost interface, under which tray code looks for it, and before the
        // run, so that it is there when setup_tray is called.
        builder.manage(std::shared_ptr<framework::TrayHost>(tray));
        if (test_hooks) tray->add_test_hooks(bridge, std::string(app_tray::kTrayIconId));
        return exit_status(builder.run(bridge));
    }
    // The front end gets the bare FIFO descriptor, while instance goes on owning it and closes it
    // only when run returns.
    auto desktop = framework::load_desktop({.data_dir = app_dir,
                                            .title = app_info::kProductName,
                                            .app_id = app_info::kAppId,
                                            .test_hooks = test_hooks,
                                            .window_requests = instance->window_requests.get()});
    if (!desktop) {
        // A desktop module that fails to load is reported like a failed run, with the loader's
        // text and status 101.
        return exit_status(std::unexpected(framework::RunError{framework::RunError::Kind::Frontend, desktop.error()}));
    }
    builder.manage(desktop->tray);
    return exit_status(builder.run(*desktop->frontend, framework::MainExecutor::Context::Default));
}

}  // namespace dornavelt
