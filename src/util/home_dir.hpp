#pragma once

#include <filesystem>
#include <optional>

namespace dornavelt {

// The user's home folder: $HOME when it is set and absolute, else the password database; none when neither gives one.
std::optional<std::filesystem::path> home_dir();

}  // namespace dornavelt
