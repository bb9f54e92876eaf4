#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/command_result.hpp"
#include "framework/app_handle.hpp"
#include "models/library.hpp"
#include "state/app_state.hpp"

namespace dornavelt::commands {

CommandResult<std::vector<ScanSource>> get_default_scan_paths();
// The path as given, neither trimmed nor expanded, as a custom source.
CommandResult<ScanSource> get_scan_source(const std::string& path);
CommandResult<PathStatus> get_path_info(const std::string& path);
// Waits for the dialog on the task lane; the application's shutdown closes it, which answers as a cancel.
CommandResult<std::optional<std::string>> pick_folder(framework::AppHandle& app);
// Scans without the database lock and takes it only to classify the candidates.
CommandResult<std::vector<SkillCandidate>> scan_skill_dirs(const std::vector<std::string>& paths, AppState& state);

}  // namespace dornavelt::commands
