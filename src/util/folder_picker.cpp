/*
 * Runs a folder dialog as a child process and reads its answer through a pipe. The pipe is read to
 * its end before the child is waited for, so a long answer cannot block the child. A stop request
 * signals the child's process group, which closes the pipe's writers and lets the same read loop
 * finish.
 */
#include "util/folder_picker.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "error/app_error.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

extern char** environ;

namespace dornavelt {
namespace {

std::unexpected<std::string> system_error(int code) { return std::unexpected(IoError::from_errno(code).display()); }

}  // namespace

std::expected<std::optional<std::string>, std::string> pick_folder_dialog(const std::stop_token& stop) {
    // A stop that arrives after this check is still seen: a stop_callback built on a stopped token
    // runs at once.
    if (stop.stop_requested()) return std::nullopt;
    int out[2];
    // Close-on-exec keeps the child from inheriting both pipe ends; the copy that dup2 makes as
    // its standard output stays open.
    if (pipe2(out, O_CLOEXEC) != 0) return system_error(errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Its own group, so that ending it also ends whatever it started that still holds the answer's pipe.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id is the child's own process id, which is why kill(-pid)
    // reaches it.
    posix_spawnattr_setpgroup(&attributes, 0);
    char program[] = "zenity", a1[] = "--file-selection", a2[] = "--directory", a3[] = "--title",
         a4[] = "Select skill directory";
    char* argv[] = {program, a1, a2, a3, a4, nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, program, &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or the read below would never see the end of the pipe.
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return system_error(spawned);
    }

    std::string answer;
    {
        // The group stays until the dialog is waited for below, so its id cannot name another group meanwhile.
        std::stop_callback close_dialog(stop, [pid] { kill(-pid, SIGTERM); });
        char buf[4096];
        for (;;) {
            const ssize_t n = read(out[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            // Zero is the end of the pipe; a read error also ends the loop, and the exit status
            // then decides.
            if (n <= 0) break;
            answer.append(buf, static_cast<size_t>(n));
        }
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return system_error(errno);
    }
    // A dialog ended by SIGTERM has not exited normally, so a stop lands here too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;

    const std::string text = utf8::lossy(answer);
    std::string_view chosen = trim(text);
    if (chosen.empty()) return std::nullopt;
    while (chosen.ends_with('/')) chosen.remove_suffix(1);
    return std::string(chosen);
}

}  // namespace dornavelt
