#pragma once

// The copy by which a backup crosses file systems: what a rename would keep is kept (permission bits, times, extended
// attributes, owners where allowed, hard links, link texts, FIFOs), and the original is removed only entry by entry
// once the copy holds it. `shown` is the path that error texts name for the entry.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <utility>

#include "error/app_error.hpp"

namespace dornavelt::services::file_copy {

// Files already copied, by the identity of their source, so that further names of one file become hard links.
using CopiedFiles = std::map<std::pair<dev_t, ino_t>, std::filesystem::path>;

// "Cannot back up {shown}: {the error's text}"
AppError backup_error(const std::filesystem::path& shown, int code);

// Copies what stands at `source` to `destination` (which must not stand yet) without following links. A socket or a
// device is refused, naming the entry.
Result<void> copy_faithfully(const std::filesystem::path& source, const std::filesystem::path& destination,
                             const std::filesystem::path& shown, CopiedFiles& copied);

// Writes out the whole file system that holds `folder`: one flush for a copy of any size.
Result<void> sync_file_system(const std::filesystem::path& folder, const std::filesystem::path& shown);

// Removes `source` once `destination` holds all of it: what was saved into it or changed since the copy is brought
// over first, and written out before anything of the source goes.
Result<void> remove_copied(const std::filesystem::path& source, const std::filesystem::path& destination,
                           const std::filesystem::path& shown, CopiedFiles& copied);

// Puts back into `original` every entry of `copy` that it no longer holds (what remove_copied took out of it before
// it was stopped), so that the original is whole again; what the original still holds is its own and stays.
Result<void> restore_missing(const std::filesystem::path& copy, const std::filesystem::path& original,
                             const std::filesystem::path& shown, CopiedFiles& copied);

}  // namespace dornavelt::services::file_copy
