#pragma once

#include <vector>

#include "error/app_error.hpp"
#include "models/library.hpp"
#include "services/database/sqlite.hpp"

namespace dornavelt::services::scanner {

// Same content as a stored skill makes it already_imported, else the same slug a conflict, else it is new. The caller
// holds the database lock.
Result<SkillCandidate> classify_candidate(database::Connection& db, SkillCandidate candidate);
// Each in turn; the first failure fails them all.
Result<std::vector<SkillCandidate>> classify_candidates(database::Connection& db,
                                                        std::vector<SkillCandidate> candidates);

}  // namespace dornavelt::services::scanner
