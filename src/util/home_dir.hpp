#pragma once

#include <filesystem>
#include <optional>

namespace dornavelt {

// The user's home folder: $HOME when it is set and absolute, else the password database; none when neither gives one.
std::optional<std::filesystem::path> home_dir();

// The per-user application-data folder: $XDG_DATA_HOME when it is set and absolute, else ".local/share" in the home
// folder; none without a home folder.
std::optional<std::filesystem::path> data_dir();

// The program's folders: ".dornavelt" in the home folder holds the Vault and Backups; "Dornavelt" in the
// application-data folder holds the database.
inline constexpr const char* kAppHomeName = ".dornavelt";
inline constexpr const char* kVaultName = "Vault";
inline constexpr const char* kBackupsName = "Backups";
// "Dornavelt" in data_dir(); none without a home folder.
std::optional<std::filesystem::path> app_data_folder();

}  // namespace dornavelt
