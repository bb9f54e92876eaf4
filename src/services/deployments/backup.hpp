#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/app_error.hpp"

namespace dornavelt::services::deployments {

// Moves whatever stands at `path` (a dangling link included) to <backups>/<target id>/<stamp>/<slug>, or to
// <slug>-1, <slug>-2 ... when that name is taken, and returns the new path's text; none when nothing stood there.
// A move across file systems is done by move_across_file_systems (the original goes only once the copy holds all of
// it, and stays if it cannot be copied); any other failure to move is an Io error and nothing is deleted.
Result<std::optional<std::string>> backup_existing_path(const std::filesystem::path& path,
                                                         const std::filesystem::path& backups,
                                                         std::string_view target_id, int64_t stamp,
                                                         std::string_view slug);

// A stamp folder (and its target's folder) made for a move that then failed or was undone: removed again when
// nothing is in it.
void remove_empty_backup_folder(const std::filesystem::path& stamp_folder);

}  // namespace dornavelt::services::deployments
