#pragma once

#include <filesystem>

#include "error/app_error.hpp"

namespace dornavelt::services::deployments {

// Moves what stands at `path` to `destination` on another file system, keeping what a rename keeps. The original is
// first renamed aside (a hidden name beside it), so nothing saves into it under its name any more; then it is copied
// without following links: permission bits, times, extended attributes and (where allowed) owners kept, names of one
// file kept as hard links, links with their text, FIFOs made anew; and written out to disk. Only then does the aside
// go, entry by entry, taking over first whatever was saved into it meanwhile. If an entry cannot be copied (a
// socket, a device, a failure), the partial copy is removed, the original comes back, and the error names the entry.
Result<void> move_across_file_systems(const std::filesystem::path& path, const std::filesystem::path& destination);

}  // namespace dornavelt::services::deployments
