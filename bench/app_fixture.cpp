/*
 * Times closures on a steady clock, runs child programs to completion and builds application state
 * under a home folder the caller picks. A child or state that fails ends the whole process with
 * status 1. The handle answers lookups by type with the state, tray and listener it was given,
 * while the tray takes its id and menu from add_icon and replaces the menu on set_menu.
 */
#include "app_fixture.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace dornavelt::bench {

void die(const std::string& what) {
    std::fprintf(stderr, "bench: %s\n", what.c_str());
    std::exit(1);
}

double seconds(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void run_program(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    // posix_spawnp finds the end of the arguments by this null; the other pointers borrow from
    // `argv`.
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) die("cannot start " + argv[0]);
    int status = 0;
    // A child killed by a signal has no exit code, so WIFEXITED is tested before WEXITSTATUS.
    if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) die(argv[0] + " failed");
}

std::unique_ptr<AppState> fresh_state(const std::filesystem::path& home, ParallelHelpers& helpers) {
    // Changes the whole process's environment; a later call replaces both values.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    auto state = AppState::create(helpers);
    if (!state) die("cannot build the application state: " + state.error().display());
    return std::move(*state);
}

std::expected<void, std::string> MenuKeepingTray::add_icon(framework::TrayIconOptions options) {
    id_ = options.id;
    menu_ = std::move(options.menu);
    return {};
}

framework::TrayIcon* MenuKeepingTray::find_icon(std::string_view id) { return id == id_ ? this : nullptr; }

std::expected<void, std::string> MenuKeepingTray::set_menu(Menu menu) {
    menu_ = std::move(menu);
    return {};
}

void* InlineAppHandle::find_state(std::type_index type) {
    if (type == typeid(AppState)) return &state_;
    if (type == typeid(framework::TrayHost)) return tray_;
    if (type == typeid(commands::LoadoutChangeListener)) return tray_refresh_;
    return nullptr;
}

}  // namespace dornavelt::bench
