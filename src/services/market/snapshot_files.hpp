#pragma once

#include <filesystem>

#include "error/app_error.hpp"
#include "services/market/staging.hpp"
#include "services/market/skills_sh.hpp"

namespace dornavelt::services::market {

// Writes a directory snapshot's files into a new folder under the staging root and finds its skill folder. The id
// is checked first; each path must be relative and made of plain names, and the contents count against the
// expanded-size limit. On failure the folder is already gone.
Result<StagedSkill> materialize_skills_sh_snapshot(const SkillsShSnapshot& snapshot,
                                                   const std::filesystem::path& staging_root);

}  // namespace dornavelt::services::market
