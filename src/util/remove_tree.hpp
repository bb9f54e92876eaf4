#pragma once

#include <filesystem>
#include <system_error>

namespace dornavelt {

// Removes what stands at `path` with everything below it, as remove_all does, also where a folder of it denies its
// owner write (a copy keeps a read-only folder read-only): such a folder is opened to its owner first, since its
// entries cannot go otherwise. Only for what the program made itself. Answers the failure, if any.
std::error_code remove_tree(const std::filesystem::path& path);

}  // namespace dornavelt
