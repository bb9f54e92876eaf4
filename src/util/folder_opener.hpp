#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>

namespace dornavelt {

// Starts "xdg-open" (found on PATH) with `argument` as its one argument (no shell) and standard input from
// /dev/null, without waiting for it. The child's process id, or the system's error code when it cannot be started.
std::expected<pid_t, int> start_xdg_open(const std::string& argument);

// Shows a folder in the desktop's file manager: starts the opener on the native `path` and waits until it ends. The
// error is the text a command answers with: the system's error text when the opener cannot be started or waited for,
// "Failed to open folder: {path as text}" when it ends without success.
std::expected<void, std::string> open_folder(const std::filesystem::path& path);

}  // namespace dornavelt
