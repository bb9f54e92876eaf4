#pragma once

// Where the program's own work in a target and in the backup tree may happen. Every path of a recorded piece of work
// is rebuilt from the target and the backups folder through these, so that a record can name nothing else.

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "error/app_error.hpp"
#include "util/paths.hpp"

namespace dornavelt::services::deployments {

// What the last name of a path may be where something stands there.
enum class LastEntry {
    NotLink,  // a folder or a file the program works inside or replaces
    AnyKind,  // an entry moved as itself (a user's link moves as a link, never followed)
};

// `root` joined with each name in turn, where each must be a plain name and, where something stands, a folder or
// (the last) an entry as `last` allows: work never goes through a link found along the way.
Result<std::filesystem::path> below_without_links(const std::filesystem::path& root,
                                                  std::initializer_list<std::string_view> names,
                                                  LastEntry last = LastEntry::NotLink);

// <target>/.dornavelt, made when missing (the target itself must exist); a link or a file there is refused.
Result<std::filesystem::path> make_work_folder(const std::filesystem::path& target);

// The same folder when it stands as a folder; none when nothing stands there. A link or a file there is refused.
Result<std::optional<std::filesystem::path>> existing_work_folder(const std::filesystem::path& target);

}  // namespace dornavelt::services::deployments
