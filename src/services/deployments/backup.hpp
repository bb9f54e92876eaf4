#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "error/app_error.hpp"
#include "services/database/sqlite.hpp"

namespace dornavelt::services::deployments {

// <backups>/<target id>/<stamp>, the run's one folder in the backup tree.
std::filesystem::path stamp_folder(const std::filesystem::path& backups, std::string_view target_id, int64_t stamp);

// The name under which `slug` goes into the stamp folder: the slug, or <slug>-1, <slug>-2 ... when something stands
// there or the name is among `taken` (names the run has given out already).
std::string backup_name(const std::filesystem::path& stamp_folder, std::string_view slug,
                        const std::set<std::string>& taken = {});

// Moves what stands at `path` (an entry of the target) to `destination` in the stamp folder, where nothing may stand,
// making the stamp folder when missing. A move across file systems is done by move_across_file_systems (the original
// goes only once the copy holds all of it, and stays if it cannot be copied); any other failure to move is an Io error
// and nothing is deleted.
Result<void> move_into_backups(database::Connection& db, std::string_view target_id, const std::filesystem::path& path,
                               const std::filesystem::path& destination);

// Moves whatever stands at `path` (a dangling link included) into the stamp folder under backup_name and returns the
// new path's text; none when nothing stood there.
Result<std::optional<std::string>> backup_existing_path(database::Connection& db, const std::filesystem::path& path,
                                                         const std::filesystem::path& backups,
                                                         std::string_view target_id, int64_t stamp,
                                                         std::string_view slug);

// A stamp folder (and its target's folder) made for a move that then failed or was undone: removed again when
// nothing is in it.
void remove_empty_backup_folder(const std::filesystem::path& stamp_folder);

}  // namespace dornavelt::services::deployments
