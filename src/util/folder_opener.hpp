#pragma once

#include <expected>
#include <string>

namespace dornavelt {

// Shows a folder in the desktop's file manager: runs "xdg-open" (found on PATH) with `path` as its one argument,
// standard input from /dev/null, and waits until it ends. The error is the text a command answers with: the system's
// error text when the opener cannot be started or waited for, "Failed to open folder: {path}" when it ends without
// success.
std::expected<void, std::string> open_folder(const std::string& path);

}  // namespace dornavelt
