#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "error/app_error.hpp"
#include "models/library.hpp"

namespace dornavelt::services::scanner {

// Each path that holds SKILL.md is one candidate; otherwise each direct sub-folder (following links) that holds one
// is. Missing paths are skipped, a file fails the whole scan with NotDirectory, and any other failure ends it too.
// The candidates of all paths come back stably sorted by fully lower-cased name.
Result<std::vector<SkillCandidate>> scan_skill_dirs_impl(const std::vector<std::filesystem::path>& paths);

// The folder parsed and checksummed, as a new candidate found under `source_root`.
Result<SkillCandidate> candidate_from_path(const std::filesystem::path& folder, std::string source_root);

}  // namespace dornavelt::services::scanner
