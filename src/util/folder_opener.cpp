/*
 * Runs the desktop's opener as a child process. start_xdg_open() hands back a process id that its
 * caller must wait for, which open_folder() does before judging the exit status.
 */
#include "util/folder_opener.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "error/app_error.hpp"
#include "util/paths.hpp"

extern char** environ;

namespace dornavelt {

std::expected<pid_t, int> start_xdg_open(const std::string& argument) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    char program[] = "xdg-open";
    // argv takes pointers to writable characters, so the argument is copied.
    std::string copy = argument;
    char* argv[] = {program, copy.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error code instead of setting errno, so that code travels in the
    // result.
    if (spawned != 0) return std::unexpected(spawned);
    return pid;
}

std::expected<void, std::string> open_folder(const std::filesystem::path& path) {
    auto pid = start_xdg_open(path.native());
    if (!pid) return std::unexpected(IoError::from_errno(pid.error()).display());

    int status = 0;
    while (waitpid(*pid, &status, 0) < 0) {
        // A signal handled by this process can interrupt the wait while the child still runs, so
        // EINTR waits again.
        if (errno != EINTR) return std::unexpected(IoError::from_errno(errno).display());
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::unexpected("Failed to open folder: " + path_to_text(path));
    return {};
}

}  // namespace dornavelt
