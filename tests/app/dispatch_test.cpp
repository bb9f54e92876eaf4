#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "commands/command_table.hpp"
#include "framework/app.hpp"
#include "fs_fixture.hpp"
#include "lib/dispatch.hpp"
#include "state/app_state.hpp"
#include "test_frontend.hpp"

namespace dornavelt {
namespace {

namespace fs = std::filesystem;
using framework::testing::RunningApp;
using framework::testing::TestFrontend;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

std::thread::id thread_of(const std::function<void(std::function<void()>)>& lane) {
    auto ran = std::make_shared<std::promise<std::thread::id>>();
    lane([ran] { ran->set_value(std::this_thread::get_id()); });
    return ran->get_future().get();
}

// Every command of the table, called as the front ends call it (App::invoke on the main loop, then the program's
// command handler), runs on the lane its row names: an inline one on the serial lane, a task one on the task lane.
// Each is called without arguments: the commands that need some answer their reading error, which is read on the
// same lane as the work.
TEST(CommandDispatch, EveryCommandRunsOnTheLaneItsRowNames) {
    TempDir dir;
    ScopedEnv home("HOME", (dir / "home").c_str());
    ScopedEnv data("XDG_DATA_HOME", (dir / "data").c_str());
    // Nothing is sent to the analysis service, and the folder dialog is a stand-in that is cancelled at once.
    ScopedEnv key("DORNAVELT_API_SIGNING_KEY", nullptr);
    write_file(dir / "bin/zenity", "#!/bin/sh\nexit 1\n");
    fs::permissions(dir / "bin/zenity", fs::perms(0755));
    ScopedEnv path("PATH", (dir / "bin").c_str());
    framework::Builder builder;
    auto state = AppState::create(builder.parallel_helpers());
    ASSERT_TRUE(state) << state.error().debug();
    builder.manage(std::shared_ptr<AppState>(std::move(*state)));
    builder.invoke_handler(&dispatch_command);
    TestFrontend frontend;
    RunningApp running(builder, frontend, [&] { frontend.wait_started(); });
    framework::App& app = frontend.app();
    const std::thread::id main_thread = thread_of([&](auto job) { app.post(std::move(job)); });
    const std::thread::id serial_lane = thread_of([&](auto job) { app.run_serial(std::move(job)); });

    std::map<std::string_view, std::future<std::thread::id>> answered_on;
    for (const commands::CommandRow& row : commands::command_rows()) {
        auto answered = std::make_shared<std::promise<std::thread::id>>();
        answered_on[row.name] = answered->get_future();
        app.post([&app, name = std::string(row.name), answered] {
            app.invoke(name, nlohmann::json::object(), framework::Responder(name, [answered](framework::Reply) {
                           answered->set_value(std::this_thread::get_id());
                       }));
        });
    }
    for (const commands::CommandRow& row : commands::command_rows()) {
        const std::thread::id on = answered_on[row.name].get();
        if (row.mode == commands::Mode::Inline) {
            EXPECT_EQ(on, serial_lane) << row.name << " is inline";
        } else {
            EXPECT_NE(on, serial_lane) << row.name << " is a task";
            EXPECT_NE(on, main_thread) << row.name << " is a task";
        }
    }
    running.stop();
}

}  // namespace
}  // namespace dornavelt
