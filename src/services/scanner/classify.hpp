#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "error/app_error.hpp"
#include "models/library.hpp"
#include "services/database/sqlite.hpp"

namespace dornavelt::services::scanner {

// A candidate classified, with the stored skill of the same content, if any, whether its folder stands or not.
struct Classified {
    SkillCandidate candidate;
    std::optional<SkillRecord> same_content;
};

// Same content as a stored skill whose folder stands in `vault` makes it already_imported; the same content without
// that folder makes it new (its import puts the folder back); else the same slug makes it a conflict, else it is
// new. The caller holds the database lock.
Result<Classified> classify(database::Connection& db, const std::filesystem::path& vault, SkillCandidate candidate);
// Each in turn; the first failure fails them all.
Result<std::vector<SkillCandidate>> classify_candidates(database::Connection& db, const std::filesystem::path& vault,
                                                        std::vector<SkillCandidate> candidates);

}  // namespace dornavelt::services::scanner
