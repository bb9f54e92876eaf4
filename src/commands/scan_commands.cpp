/*
 * Answers the commands for choosing folders and for finding skills in them, mostly by converting
 * path text to native paths and passing the work to services. Scanning is the one command here
 * that needs the database: it walks the folders first and compares the candidates with the library
 * afterwards.
 */
#include "commands/scan_commands.hpp"

#include <filesystem>

#include "commands/db_lock.hpp"
#include "commands/home_folder.hpp"
#include "services/path_utils/path_utils.hpp"
#include "services/scanner/classify.hpp"
#include "services/scanner/scanner.hpp"
#include "services/sources/sources.hpp"
#include "util/folder_picker.hpp"
#include "util/paths.hpp"

namespace dornavelt::commands {

CommandResult<std::vector<ScanSource>> get_default_scan_paths() {
    // The default sources are built from the home folder, so without one the command fails instead
    // of returning an empty list.
    auto home = home_folder();
    if (!home) return std::unexpected(std::move(home.error()));
    return services::sources::default_scan_sources(*home);
}

CommandResult<ScanSource> get_scan_source(const std::string& path) {
    return services::sources::source("Custom", native_path(path), false);
}

CommandResult<PathStatus> get_path_info(const std::string& path) {
    return command_result(services::path_utils::path_info(path));
}

CommandResult<std::optional<std::string>> pick_folder(framework::AppHandle& app) {
    return pick_folder_dialog(app.stop_token());
}

CommandResult<std::vector<SkillCandidate>> scan_skill_dirs(const std::vector<std::string>& paths, AppState& state) {
    std::vector<std::filesystem::path> folders;
    folders.reserve(paths.size());
    for (const std::string& path : paths) folders.push_back(native_path(path));
    auto candidates = command_result(services::scanner::scan_skill_dirs_impl(folders, state.helpers));
    // A failed scan returns here, before the lock is requested.
    if (!candidates) return candidates;
    return locked(state, [&](services::database::Connection& db) {
        // Moves the candidates out, so they must not be used after this call.
        return services::scanner::classify_candidates(db, state.vault_dir, std::move(*candidates));
    });
}

}  // namespace dornavelt::commands
