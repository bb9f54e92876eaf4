#pragma once

#include <expected>
#include <optional>
#include <string>

namespace dornavelt {

// Asks the user for a folder: runs "zenity --file-selection --directory --title "Select skill directory"" (found on
// PATH, standard input from /dev/null) and waits for the dialog to close. None when it was cancelled (any
// unsuccessful end) or answered nothing; otherwise its answer, trimmed, without trailing '/' (so "/" gives the empty
// text). The error is the system's text when the dialog cannot be started or waited for.
std::expected<std::optional<std::string>, std::string> pick_folder_dialog();

}  // namespace dornavelt
