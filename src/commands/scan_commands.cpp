#include "commands/scan_commands.hpp"

#include <filesystem>

#include "commands/db_lock.hpp"
#include "services/database/skills.hpp"
#include "services/path_utils/path_utils.hpp"
#include "services/scanner/scanner.hpp"
#include "services/sources/sources.hpp"
#include "util/folder_picker.hpp"
#include "util/home_dir.hpp"
#include "util/paths.hpp"

namespace dornavelt::commands {

using services::database::SkillLookupField;

CommandResult<std::vector<ScanSource>> get_default_scan_paths() {
    auto home = home_dir();
    if (!home) return std::unexpected(AppError::missing_home_dir().display());
    return services::sources::default_scan_sources(*home);
}

CommandResult<ScanSource> get_scan_source(std::string path) {
    return services::sources::source("Custom", native_path(path), false);
}

CommandResult<PathStatus> get_path_info(std::string path) {
    return command_result(services::path_utils::path_info(path));
}

CommandResult<std::optional<std::string>> pick_folder() { return pick_folder_dialog(); }

CommandResult<std::vector<SkillCandidate>> scan_skill_dirs(std::vector<std::string> paths, AppState& state) {
    std::vector<std::filesystem::path> folders;
    folders.reserve(paths.size());
    for (const std::string& path : paths) folders.push_back(native_path(path));
    auto candidates = command_result(services::scanner::scan_skill_dirs_impl(folders));
    if (!candidates) return candidates;
    auto db = lock_db(state);
    if (!db) return std::unexpected(std::move(db.error()));
    for (auto& candidate : *candidates) {
        auto classified = classify_candidate(**db, std::move(candidate));
        if (!classified) return std::unexpected(classified.error().display());
        candidate = std::move(*classified);
    }
    return candidates;
}

Result<SkillCandidate> classify_candidate(services::database::Connection& db, SkillCandidate candidate) {
    auto mark = [&](CandidateStatus status, const SkillRecord& stored) {
        candidate.status = status;
        candidate.existing_skill_id = stored.id;
        candidate.existing_vault_path = stored.vault_path;
        return candidate;
    };
    // Same content wins over same name.
    auto same_content = services::database::find_skill_by_field(db, SkillLookupField::Checksum, candidate.checksum);
    if (!same_content) return fail(same_content.error());
    if (*same_content) return mark(CandidateStatus::AlreadyImported, **same_content);
    auto same_slug = services::database::find_skill_by_field(db, SkillLookupField::Slug, candidate.slug);
    if (!same_slug) return fail(same_slug.error());
    if (*same_slug) return mark(CandidateStatus::Conflict, **same_slug);
    candidate.status = CandidateStatus::New;
    candidate.existing_skill_id.reset();
    candidate.existing_vault_path.reset();
    return candidate;
}

}  // namespace dornavelt::commands
