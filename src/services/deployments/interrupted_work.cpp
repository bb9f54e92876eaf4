/*
 * Settles what earlier work left unfinished in target folders. For one target, journalled moves to
 * the backups come first, then the recorded runs, then the asides of earlier versions, and an
 * error in one stage keeps the later ones from starting. The deployment history tells, for each
 * journalled move, whether its destination was already recorded as a backup. The start-up pass
 * does the same for the saved targets, but reports a target that fails and goes on to the next.
 */
#include "services/deployments/interrupted_work.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <system_error>

#include "services/deployments/backup.hpp"
#include "services/deployments/cross_fs_move.hpp"
#include "services/deployments/move_journal.hpp"
#include "services/deployments/probe.hpp"
#include "services/deployments/run_settle.hpp"
#include "services/deployments/run_values.hpp"
#include "services/deployments/target_work.hpp"
#include "services/deployments/vault_guard.hpp"
#include "services/path_utils/work_names.hpp"
#include "services/targets/targets.hpp"
#include "util/paths.hpp"
#include "util/unique_fd.hpp"

namespace dornavelt::services::deployments {
namespace fs = std::filesystem;
namespace {

// Matches on the path's text, so the destination must be spelled as the history stored it. Only
// the presence of a row counts, hence the constant mapper; a failed query stays an error and is
// not taken for "not recorded".
Result<bool> history_holds_backup(database::Connection& connection, const fs::path& backup) {
    auto row = database::query_optional(
        connection, "SELECT 1 FROM deployment_items WHERE backup_path = ?1 LIMIT 1",
        [](const database::Statement&) -> Result<bool> { return true; }, path_to_text(backup));
    if (!row) return fail(row.error());
    return row->has_value();
}

// Looks at the entry itself, so a link to a folder does not count as one, and neither does a path
// that cannot be examined.
bool is_folder(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The original's name that a legacy journal file beside the aside gives, when it is whole enough to give one.
std::optional<std::string> legacy_original_name(const fs::path& journal) {
    // Non-blocking and not through a link, so that a pipe or a link in its place gives nothing.
    UniqueFd fd(::open(journal.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // Room for the longest file name and its closing NUL; a longer text shows no NUL within the
    // buffer and is refused below.
    char buf[NAME_MAX + 1];
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    const std::string_view text(buf, static_cast<size_t>(n));
    const size_t end = text.find('\0');
    // The NUL marks a name that was written to its end: "pdf-tools" followed by NUL gives that
    // name, while "pdf-to" without one gives none.
    if (end == std::string_view::npos) return std::nullopt;
    std::string name(text.substr(0, end));
    if (!is_plain_name(name)) return std::nullopt;
    return name;
}

// The asides earlier versions left in the target go to the backups under their original's name; the journal files
// beside them, and whatever they name, stay as they are.
Result<void> displace_legacy_asides(database::Connection& connection, const TargetRecord& target,
                                    const fs::path& backups) {
    // Collected first and moved afterwards, because moving entries out of a folder while an
    // iterator walks it leaves open which entries the walk still shows.
    std::vector<std::pair<fs::path, std::string>> asides;
    std::error_code ec;
    // An error while opening or stepping ends the walk without failing the call, so a missing
    // folder simply yields no asides.
    for (fs::directory_iterator it(target.folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!path_utils::is_work_name(name, path_utils::kLegacyAsidePrefix) || !is_folder(it->path())) continue;
        std::optional<std::string> original;
        bool journal_beside = false;
        for (std::string_view suffix : path_utils::kLegacyJournalSuffixes) {
            const fs::path journal = target.folder / (name + std::string(suffix));
            // A folder that merely has an aside's name, with no journal beside it, is left where
            // it is. With two journals, the first that gives a usable name decides.
            if (!stands_at(journal)) continue;
            journal_beside = true;
            if (!original) original = legacy_original_name(journal);
        }
        // When no journal gives a name, the aside is backed up under its own.
        if (journal_beside) asides.emplace_back(it->path(), original.value_or(name));
    }
    if (asides.empty()) return {};
    // Taken only once there is something to move, and shared by all asides of this call.
    const int64_t stamp = take_run_values().stamp;
    for (const auto& [aside, name] : asides) {
        auto moved = backup_existing_path(connection, aside, backups, target.id, stamp, name);
        if (!moved) return fail(moved.error());
        std::fprintf(stderr, "Dornavelt moved %s, left by an earlier version, to %s\n", path_to_text(aside).c_str(),
                     moved->value_or("").c_str());
    }
    return {};
}

}  // namespace

// Stops at the first error, so a caller must not go on to place files after a failure. What was
// settled before the error stays settled.
Result<void> settle_target_folder(database::Connection& connection, const TargetRecord& target,
                                  const fs::path& backups) {
    auto moves = moves_under_way(connection, target.id, target.folder, backups);
    if (!moves) return fail(moves.error());
    for (MoveRecord& record : *moves) {
        // Asked before the record is moved into the call below, which needs the answer to settle
        // the move.
        auto recorded = history_holds_backup(connection, record.destination);
        if (!recorded) return fail(recorded.error());
        if (auto settled = settle_interrupted_move(connection, std::move(record), *recorded); !settled) return settled;
    }
    // Read only after the moves have been settled.
    auto runs = recorded_runs(connection, target.id);
    if (!runs) return fail(runs.error());
    for (const RecordedRun& run : *runs) {
        if (auto settled = settle_run(connection, target, backups, run); !settled) return settled;
    }
    return displace_legacy_asides(connection, target, backups);
}

// Returns nothing, as one target's trouble must not keep the others from being settled; when the
// targets cannot be listed, nothing is done at all.
void settle_saved_targets(database::Connection& connection, const fs::path& vault, const fs::path& backups) {
    auto targets = targets::list_targets(connection);
    if (!targets) return;
    for (const TargetRecord& target : *targets) {
        // A target that this check refuses is passed over before any file work in it.
        if (!refuse_program_folder_target(target.path, vault)) continue;
        if (auto settled = settle_target_folder(connection, target, backups); !settled) {
            std::fprintf(stderr, "Dornavelt could not settle earlier work in %s: %s\n", target.path.c_str(),
                         settled.error().display().c_str());
        }
    }
}

}  // namespace dornavelt::services::deployments
