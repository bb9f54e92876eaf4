#pragma once

#include <filesystem>
#include <string_view>

#include "error/app_error.hpp"
#include "services/market/staging.hpp"

namespace dornavelt::services::market {

// Unpacks a ClawHub ZIP package, held in memory, into a new folder under the staging root and finds its skill
// folder. Every entry is judged on the bytes of its stored name before anything of it is written; the sizes the
// entries declare and the bytes really written both count against the expanded-size limit. On failure the folder is
// already gone.
Result<StagedSkill> extract_skill_archive(std::string_view bytes, const std::filesystem::path& staging_root);

}  // namespace dornavelt::services::market
