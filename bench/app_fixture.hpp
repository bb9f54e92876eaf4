#pragma once

// What the benchmarks share: a fresh application state, an application handle that runs everything at once and
// keeps a tray icon's menu, timing and starting plain programs for the baselines.

#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "commands/command_result.hpp"
#include "error/app_error.hpp"
#include "framework/app_handle.hpp"
#include "commands/loadout_change.hpp"
#include "framework/tray.hpp"
#include "state/app_state.hpp"
#include "util/parallel.hpp"

namespace dornavelt::bench {

[[noreturn]] void die(const std::string& what);

// The value of a result that must have succeeded; dies with `what` and the failure otherwise.
template <class T>
T must(commands::CommandResult<T> result, const char* what) {
    if (!result) die(std::string(what) + ": " + result.error());
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}
template <class T>
T must(Result<T> result, const char* what) {
    if (!result) die(std::string(what) + ": " + result.error().display());
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// Seconds one run of `run` takes.
double seconds(const std::function<void()>& run);

// Starts `argv` (found on PATH) with standard output thrown away and waits for it; dies unless it exits with 0.
void run_program(const std::vector<std::string>& argv);

// A fresh application state (empty Vault and database) under `home`, which becomes HOME, its reads and copies shared
// out to `helpers` (an executor's, as in the program).
std::unique_ptr<AppState> fresh_state(const std::filesystem::path& home, ParallelHelpers& helpers);

// A tray host with one icon that keeps its latest menu.
class MenuKeepingTray final : public framework::TrayHost, public framework::TrayIcon {
public:
    std::expected<void, std::string> add_icon(framework::TrayIconOptions options) override;
    framework::TrayIcon* find_icon(std::string_view id) override;
    std::expected<void, std::string> set_menu(Menu menu) override;

    const Menu& menu() const { return menu_; }

private:
    std::string id_;
    Menu menu_;
};

// Commands need an application handle; this one sends no events, runs any task or main-thread job at once and has
// no window or main loop to end. The benchmarks run without an analysis service, so an import starts no summary job.
class InlineAppHandle final : public framework::AppHandle {
public:
    // With a tray, `tray_refresh` is what the shell does after loadout changes.
    explicit InlineAppHandle(AppState& state, framework::TrayHost* tray = nullptr,
                             commands::LoadoutChangeListener* tray_refresh = nullptr)
        : state_(state), tray_(tray), tray_refresh_(tray_refresh) {}
    std::expected<void, std::string> emit_json(std::string_view, std::string) override { return {}; }
    void spawn(std::function<void()> task) override { task(); }
    std::stop_token stop_token() override { return {}; }
    void run_serial(std::function<void()> job) override { job(); }
    void dispatch(std::function<void()> job) override { job(); }
    framework::Window* find_window(std::string_view) override { return nullptr; }
    void exit(int) override {}

protected:
    void* find_state(std::type_index type) override;

private:
    AppState& state_;
    framework::TrayHost* tray_;
    commands::LoadoutChangeListener* tray_refresh_;
};

}  // namespace dornavelt::bench
