#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <future>
#include <sstream>
#include <thread>

#include "fs_fixture.hpp"
#include "util/folder_picker.hpp"

namespace dornavelt {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// A stand-in dialog on PATH that records its arguments, prints `answer` and ends with `status`.
void install_zenity(const TempDir& dir, const std::string& answer, int status) {
    write_file(dir / "answer", answer);
    write_file(dir / "bin/zenity", "#!/bin/sh\nprintf '%s|' \"$@\" > \"" + (dir / "args").string() +
                                       "\"\n/bin/cat \"" + (dir / "answer").string() + "\"\nexit " +
                                       std::to_string(status) + "\n");
    fs::permissions(dir / "bin/zenity", fs::perms(0755));
}

TEST(FolderPicker, AnswersTheChosenFolderOrNone) {
    struct Case {
        std::string output;
        int status;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"/home/ada/skills\n", 0, "/home/ada/skills"},
        {"  /home/ada/x///\n", 0, "/home/ada/x"},
        {"/\n", 0, ""},
        {"\n", 0, std::nullopt},
        {"/home/ada/skills\n", 1, std::nullopt},
        {"/home/ada/caf\xff\n", 0, "/home/ada/caf\uFFFD"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        install_zenity(dir, c.output, c.status);
        ScopedEnv path("PATH", (dir / "bin").c_str());
        auto r = pick_folder_dialog({});
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, c.expected) << c.output;
        EXPECT_EQ(read_file(dir / "args"), "--file-selection|--directory|--title|Select skill directory|");
    }
}

TEST(FolderPicker, MissingDialogIsTheSystemText) {
    TempDir dir;
    ScopedEnv path("PATH", (dir / "empty").c_str());
    EXPECT_EQ(pick_folder_dialog({}).error(), "No such file or directory (os error 2)");
}

// Whether the process is gone, or a zombie (the state follows the command's closing parenthesis in /proc/<pid>/stat),
// within a minute: a signal sent just before takes a moment to act.
bool ended(pid_t pid) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    do {
        const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        const auto state = stat.rfind(") ");
        if (stat.empty() || (state != std::string::npos && stat[state + 2] == 'Z')) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < give_up);
    return false;
}

// A dialog that the user never answers, with a child of its own that holds the answer's pipe too: once stop is asked
// for, the call answers as a cancel and neither process is left.
TEST(FolderPicker, StopClosesAWaitingDialog) {
    TempDir dir;
    const fs::path pids = dir / "pids";
    const std::string part = "\"" + pids.string() + ".part\"";
    write_file(dir / "bin/zenity", "#!/bin/sh\n/bin/sleep 3600 &\necho $$ $! > " + part + "\n/bin/mv " + part + " \"" +
                                       pids.string() + "\"\nwait\n");
    fs::permissions(dir / "bin/zenity", fs::perms(0755));
    ScopedEnv path("PATH", (dir / "bin").c_str());
    std::stop_source stop;
    auto answer = std::async(std::launch::async, [&] { return pick_folder_dialog(stop.get_token()); });
    while (!fs::exists(pids)) std::this_thread::yield();
    std::istringstream opened(read_file(pids));
    pid_t dialog = 0, child = 0;
    opened >> dialog >> child;
    stop.request_stop();
    auto r = answer.get();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, std::nullopt);
    // The dialog was waited for, and its child ended with it (it may stay a zombie of whoever adopted it).
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(dialog)));
    EXPECT_TRUE(ended(child));
    // Once stop is asked for, no dialog opens.
    fs::remove(pids);
    auto again = pick_folder_dialog(stop.get_token());
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, std::nullopt);
    EXPECT_FALSE(fs::exists(pids));
}

}  // namespace
}  // namespace dornavelt
