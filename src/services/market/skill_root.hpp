#pragma once

#include <filesystem>

#include "error/app_error.hpp"

namespace dornavelt::services::market {

// The one folder, `folder` itself or one below it down to the search depth, that holds a regular file named exactly
// SKILL.md; links are not followed and unreadable entries are passed over. None: NotSkill with `folder`; more than
// one: InvalidInput.
Result<std::filesystem::path> locate_single_skill_root(const std::filesystem::path& folder);

}  // namespace dornavelt::services::market
