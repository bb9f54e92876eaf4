#include "services/deployments/cross_fs_move.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>

#include "services/deployments/backup.hpp"
#include "services/file_copy/faithful.hpp"
#include "util/file_identity.hpp"
#include "util/paths.hpp"
#include "util/remove_tree.hpp"

namespace dornavelt::services::deployments {
namespace fs = std::filesystem;
using file_copy::backup_error, file_copy::CopiedFiles, file_copy::copy_faithfully, file_copy::remove_copied,
    file_copy::restore_missing, file_copy::sync_file_system;
namespace {

// The aside, whole, copied to the destination and written out.
Result<void> copy_aside(const MoveRecord& record) {
    // An undoing that was cut short may have removed the emptied stamp folder already.
    std::error_code ec;
    fs::create_directories(record.destination.parent_path(), ec);
    if (ec) return fail(backup_error(record.original(), ec.value()));
    CopiedFiles copied;
    if (auto done = copy_faithfully(record.aside(), record.destination, record.original(), copied); !done) return done;
    return sync_file_system(record.destination.parent_path(), record.original());
}

// From phase Copying: the copy goes, the aside takes the original's place again, and the journal goes.
Result<void> put_back(database::Connection& db, const MoveRecord& record) {
    if (const std::error_code ec = remove_tree(record.destination)) {
        return fail(backup_error(record.original(), ec.value()));
    }
    remove_empty_backup_folder(record.destination.parent_path());
    if (::renameat2(AT_FDCWD, record.aside().c_str(), AT_FDCWD, record.original().c_str(), RENAME_NOREPLACE) != 0) {
        return fail(backup_error(record.original(), errno));
    }
    if (auto synced = sync_folder(record.target); !synced) return synced;
    return end_move(db, record);
}

// From phase Copied: the aside gets back from the copy what was already taken out of it, and is put back.
Result<void> roll_back(database::Connection& db, MoveRecord& record) {
    CopiedFiles copied;
    if (auto done = restore_missing(record.destination, record.aside(), record.original(), copied); !done) return done;
    if (auto done = sync_file_system(record.work, record.original()); !done) return done;
    if (auto done = set_phase(db, record, MovePhase::Copying); !done) return done;
    return put_back(db, record);
}

// From phase Copied: the aside is emptied into the copy and removed, and the journal goes.
Result<void> complete(database::Connection& db, const MoveRecord& record) {
    auto aside = entry_stands(record.aside());
    if (!aside) return fail(aside.error());
    if (*aside) {
        CopiedFiles copied;
        if (auto done = remove_copied(record.aside(), record.destination, record.original(), copied); !done) {
            return done;
        }
    }
    return end_move(db, record);
}

// The target's path leads to another folder than the one the move began in, so nothing is put into that folder: a
// whole copy stays in the backups (its run names it), and a copy cut short goes, with word of where the original was
// left.
Result<void> leave_replaced_target(database::Connection& db, const MoveRecord& record, bool recorded) {
    const bool cut_short = record.phase == MovePhase::Copying && !recorded;
    auto copy = cut_short ? entry_stands(record.destination) : Result<bool>(false);
    if (!copy) return fail(copy.error());
    if (*copy) {
        if (const std::error_code ec = remove_tree(record.destination)) {
            return fail(backup_error(record.original(), ec.value()));
        }
        remove_empty_backup_folder(record.destination.parent_path());
        const std::string aside = path_to_text(record.aside().lexically_relative(record.target));
        std::fprintf(stderr,
                     "Dornavelt left the move of %s unfinished: the path leads to another folder now; the original is "
                     "at %s in the folder that stood there\n",
                     path_to_text(record.original()).c_str(), aside.c_str());
    }
    return end_move(db, record);
}

// The error of a move that could not be undone either; the record stays, so the next run on the folder ends the move.
AppError left_at(const AppError& error, std::string_view where, const MoveRecord& record) {
    return AppError::io(error.io_error()->message + "; " + std::string(where) + " " + path_to_text(record.aside()));
}

}  // namespace

Result<void> move_across_file_systems(database::Connection& db, std::string_view target_id, const fs::path& path,
                                      const fs::path& destination) {
    auto record = begin_move(db, target_id, path, destination);
    if (!record) return fail(record.error());
    if (std::rename(path.c_str(), record->aside().c_str()) != 0) {
        const int error = errno;
        // Nothing moved: a record left behind is one the next run on the folder ends at once.
        if (auto ended = end_move(db, *record); !ended) {
            report_failure("left the record of a move that never began to the next run", ended.error());
        }
        return fail(backup_error(path, error));
    }
    // The rename reaches the disk before the copy does, so that a copy is never found beside an original in place.
    auto copied = sync_folder(record->target);
    if (copied) copied = sync_folder(record->work);
    if (copied) copied = copy_aside(*record);
    if (copied) copied = set_phase(db, *record, MovePhase::Copied);
    if (!copied) {
        if (auto back = put_back(db, *record); !back) return fail(left_at(copied.error(), "the original is kept at", *record));
        return copied;
    }
    CopiedFiles brought;
    if (auto removed = remove_copied(record->aside(), destination, path, brought); !removed) {
        if (auto back = roll_back(db, *record); !back) {
            return fail(left_at(removed.error(), "what is left of the original is at", *record));
        }
        return removed;
    }
    return end_move(db, *record);
}

Result<void> settle_interrupted_move(database::Connection& db, MoveRecord record, bool recorded) {
    auto same_target = leads_to(record.target, record.target_identity);
    if (!same_target) return fail(same_target.error());
    if (!*same_target) return leave_replaced_target(db, record, recorded);
    auto aside = entry_stands(record.aside());
    if (!aside) return fail(aside.error());
    // Without the aside, a move in phase Copying had not begun (or was put back already).
    if (record.phase == MovePhase::Copying && !*aside) {
        remove_empty_backup_folder(record.destination.parent_path());
        return end_move(db, record);
    }
    auto original = entry_stands(record.original());
    if (!original) return fail(original.error());
    const bool roll_back_possible = !recorded && !*original;
    if (record.phase == MovePhase::Copying) {
        if (roll_back_possible) return put_back(db, record);
        if (const std::error_code ec = remove_tree(record.destination)) {
            return fail(backup_error(record.original(), ec.value()));
        }
        if (auto done = copy_aside(record); !done) return done;
        if (auto done = set_phase(db, record, MovePhase::Copied); !done) return done;
    } else if (roll_back_possible) {
        auto back = roll_back(db, record);
        // Where the original's file system cannot take back what had left it, the move goes on to the backups.
        if (back || record.phase != MovePhase::Copied) return back;
    }
    return complete(db, record);
}

}  // namespace dornavelt::services::deployments
