#pragma once

// A real application state in a temporary home, and an application handle that records what commands send to the
// page, for calling commands by name as the page does.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/command_table.hpp"
#include "framework/app_handle.hpp"
#include "framework/event.hpp"
#include "fs_fixture.hpp"
#include "state/app_state.hpp"
#include "util/executor.hpp"

namespace dornavelt::testing {

class RecordingAppHandle final : public framework::AppHandle {
public:
    explicit RecordingAppHandle(AppState& state) : state_(state) {}
    ~RecordingAppHandle() override { wait_for_tasks(); }

    std::expected<void, std::string> emit_json(std::string_view event, std::string payload_json) override {
        if (auto checked = framework::check_event_name(event); !checked) return checked;
        std::lock_guard lock(mutex_);
        events_.push_back({std::string(event), std::move(payload_json)});
        return {};
    }

    void spawn(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        tasks_.emplace_back(std::move(task));
    }

    // There is no main loop or serial lane here: the job runs at once on the calling thread.
    void run_serial(std::function<void()> job) override { job(); }
    std::stop_token stop_token() override { return stopping_.get_token(); }
    // What the application's shutdown tells the work.
    void request_stop() { stopping_.request_stop(); }
    void dispatch(std::function<void()> job) override { job(); }

    framework::Window* find_window(std::string_view) override { return nullptr; }

    void exit(int exit_status) override {
        std::lock_guard lock(mutex_);
        exit_status_ = exit_status;
    }

    // Makes `state` findable as managed state of type T, beside the AppState.
    template <class T>
    void manage(T& state) {
        std::lock_guard lock(mutex_);
        other_states_[typeid(T)] = &state;
    }

    std::optional<int> exit_status() {
        std::lock_guard lock(mutex_);
        return exit_status_;
    }

    void wait_for_tasks() {
        for (;;) {
            std::vector<std::thread> running;
            {
                std::lock_guard lock(mutex_);
                running.swap(tasks_);
            }
            if (running.empty()) return;
            for (auto& t : running) t.join();
        }
    }

    std::vector<framework::Event> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

protected:
    void* find_state(std::type_index type) override {
        if (type == typeid(AppState)) return &state_;
        std::lock_guard lock(mutex_);
        auto it = other_states_.find(type);
        return it == other_states_.end() ? nullptr : it->second;
    }

private:
    AppState& state_;
    std::mutex mutex_;
    std::vector<framework::Event> events_;
    std::vector<std::thread> tasks_;
    std::stop_source stopping_;
    std::optional<int> exit_status_;
    std::map<std::type_index, void*> other_states_;
};

class TestApp {
public:
    // Joins the executor's threads, so that a fork copies no lock one of them holds; later runs are the caller's.
    void stop_executor() { executor_.stop(); }
    TestApp() : TestApp("home") {}
    // HOME at `home` below the temporary folder (XDG_DATA_HOME at "data").
    explicit TestApp(const std::filesystem::path& home)
        : home_env_("HOME", (dir_ / home).c_str()),
          data_env_("XDG_DATA_HOME", (dir_ / "data").c_str()),
          state_(make_state(executor_.parallel_helpers())),
          app_(*state_),
          context_{*state_, app_} {}

    AppState& state() { return *state_; }
    RecordingAppHandle& app() { return app_; }
    const TempDir& dir() const { return dir_; }

    // Calls a command by name with arguments given as JSON text, on this thread whatever its mode.
    framework::Reply call(std::string_view command, std::string_view args_json = "{}") {
        auto answer = commands::call_command(command, nlohmann::json::parse(args_json), context_);
        if (!answer) return framework::reply_error(framework::command_not_found(command));
        return *answer;
    }

private:
    static std::unique_ptr<AppState> make_state(ParallelHelpers& helpers) {
        auto state = AppState::create(helpers);
        if (!state) {
            ADD_FAILURE() << "cannot build the application state: " << state.error().debug();
            std::abort();
        }
        return std::move(*state);
    }

    TempDir dir_;
    ScopedEnv home_env_;
    ScopedEnv data_env_;
    Executor executor_;  // its helpers serve the state's reads and copies, as the program's executor does
    std::unique_ptr<AppState> state_;
    RecordingAppHandle app_;
    commands::CallContext context_;
};

}  // namespace dornavelt::testing
