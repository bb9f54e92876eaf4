#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "error/app_error.hpp"
#include "models/library.hpp"
#include "services/parser/parser.hpp"
#include "util/parallel.hpp"

namespace dornavelt::services::scanner {

// A skill folder read once: what its SKILL.md says and the checksum of the whole folder.
struct SkillSource {
    parser::ParsedSkill parsed;
    std::string checksum;
};

// A candidate with the folder it was read from and what was read there.
struct ScannedSkill {
    std::filesystem::path folder;
    SkillCandidate candidate;
    SkillSource source;
};

// Each path that holds SKILL.md is one candidate; otherwise each direct sub-folder (following links) that holds one
// is. Missing paths are skipped, a file fails the whole scan with NotDirectory, and any other failure ends it too.
// The candidates of all paths come back stably sorted by fully lower-cased name. The folders are read side by side
// on `helpers`.
Result<std::vector<SkillCandidate>> scan_skill_dirs_impl(const std::vector<std::filesystem::path>& paths,
                                                         ParallelHelpers& helpers);
// The same scan, each candidate with what was read for it.
Result<std::vector<ScannedSkill>> scan_skills(const std::vector<std::filesystem::path>& paths,
                                              ParallelHelpers& helpers);

// The scan's entry for `folder`, read as `source`, found under the scanned path `source_root`.
ScannedSkill scanned_skill(std::filesystem::path folder, std::string source_root, SkillSource source);

// The folder parsed, then checksummed, its SKILL.md read once for both.
Result<SkillSource> read_skill_source(const std::filesystem::path& folder);

}  // namespace dornavelt::services::scanner
