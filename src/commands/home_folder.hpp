#pragma once

#include <filesystem>

#include "commands/command_result.hpp"
#include "util/home_dir.hpp"

namespace dornavelt::commands {

// The user's home folder, or the text the page shows when there is none.
inline CommandResult<std::filesystem::path> home_folder() {
    auto home = home_dir();
    if (!home) return std::unexpected(AppError::missing_home_dir().display());
    return std::move(*home);
}

}  // namespace dornavelt::commands
