#pragma once

#include <filesystem>
#include <optional>

namespace dornavelt {

// The user's home folder: $HOME when it is set and absolute, else the password database; none when neither gives one.
std::optional<std::filesystem::path> home_dir();

// The per-user application-data folder: $XDG_DATA_HOME when it is set and absolute, else ".local/share" in the home
// folder; none without a home folder.
std::optional<std::filesystem::path> data_dir();

}  // namespace dornavelt
