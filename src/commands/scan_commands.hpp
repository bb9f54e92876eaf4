#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/command_result.hpp"
#include "error/app_error.hpp"
#include "models/library.hpp"
#include "services/database/sqlite.hpp"
#include "state/app_state.hpp"

namespace dornavelt::commands {

CommandResult<std::vector<ScanSource>> get_default_scan_paths();
// The path as given, neither trimmed nor expanded, as a custom source.
CommandResult<ScanSource> get_scan_source(std::string path);
CommandResult<PathStatus> get_path_info(std::string path);
CommandResult<std::optional<std::string>> pick_folder();
// Scans without the database lock and takes it only to classify the candidates.
CommandResult<std::vector<SkillCandidate>> scan_skill_dirs(std::vector<std::string> paths, AppState& state);

// Same content as a stored skill makes it already_imported, else the same slug a conflict, else it is new. The caller
// holds the database lock.
Result<SkillCandidate> classify_candidate(services::database::Connection& db, SkillCandidate candidate);

}  // namespace dornavelt::commands
