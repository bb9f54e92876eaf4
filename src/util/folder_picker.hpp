#pragma once

#include <expected>
#include <optional>
#include <stop_token>
#include <string>

namespace dornavelt {

// Asks the user for a folder: runs "zenity --file-selection --directory --title "Select skill directory"" (found on
// PATH, standard input from /dev/null, in a process group of its own) and waits for the dialog to close. None when it
// was cancelled (any unsuccessful end) or answered nothing; otherwise its answer, trimmed, without trailing '/' (so
// "/" gives the empty text). Once `stop` is asked for, the dialog's process group is ended, which answers as a cancel.
// The error is the system's text when the dialog cannot be started or waited for.
std::expected<std::optional<std::string>, std::string> pick_folder_dialog(const std::stop_token& stop);

}  // namespace dornavelt
