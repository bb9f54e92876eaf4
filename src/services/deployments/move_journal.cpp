/*
 * Keeps a database record of each move across file systems, from before the move until it is
 * settled. begin_move writes it in phase Copying, set_phase advances it, and end_move settles it.
 * After an interruption, moves_under_way reads a target's records back and turns their stored
 * names into paths again. MoveRecord is the form in memory with full paths, MovePayload the stored
 * form with names only; payload_of and rebuild convert between them and have to agree.
 */
#include "services/deployments/move_journal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "services/database/work_records.hpp"
#include "services/deployments/run/target_work.hpp"
#include "services/file_copy/faithful.hpp"
#include "services/path_utils/work_names.hpp"
#include "util/paths.hpp"
#include "util/strict_json/record.hpp"
#include "util/unique_fd.hpp"

namespace dornavelt::services::deployments {
namespace fs = std::filesystem;
using file_copy::backup_error;
namespace {

struct MovePayload {
    std::string aside;
    std::string original;
    std::string stamp;
    std::string name;
    std::string phase;
    EntryIdentity target;
};

template <class F>
constexpr void describe(MovePayload*, F&& field) {
    field("aside", &MovePayload::aside);
    field("original", &MovePayload::original);
    field("stamp", &MovePayload::stamp);
    field("name", &MovePayload::name);
    field("phase", &MovePayload::phase);
    field("target", &MovePayload::target);
}
constexpr std::string_view record_name(MovePayload*) { return "MovePayload"; }
// A stored record that lacks one of the fields is refused rather than read with an empty value.
constexpr auto required_keys(MovePayload*) { return strict_json::every_key<MovePayload>(); }
constexpr std::string_view work_kind(MovePayload*) { return "target_move"; }

// These two words are what rebuild accepts; a new phase needs its word here and in both places
// there.
std::string_view phase_text(MovePhase phase) { return phase == MovePhase::Copying ? "copying" : "copied"; }

// Keeps the last two parts of the destination: for /b/t1/1700/foo the stamp is "1700" and the name
// "foo". The target id "t1" is not in the payload, as it is stored as the record's scope, and
// rebuild puts it back from there.
MovePayload payload_of(const MoveRecord& record) {
    return MovePayload{record.aside_name,
                       record.original_name,
                       record.destination.parent_path().filename().string(),
                       record.destination.filename().string(),
                       std::string(phase_text(record.phase)),
                       record.target_identity};
}

// Digits only, so that a stored stamp can't be empty, "..", or hold a slash: "1700" passes, "17/0"
// does not.
bool is_stamp(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The record's paths, each inside the target's work folder or its backup folder and reached through no link (the
// moved entry itself may be one).
Result<MoveRecord> rebuild(const database::Recorded<MovePayload>& stored, const fs::path& target,
                           const fs::path& backups) {
    const MovePayload& payload = stored.payload;
    if (!path_utils::is_work_name(payload.aside, path_utils::kTargetAsidePrefix) || !is_stamp(payload.stamp) ||
        (payload.phase != "copying" && payload.phase != "copied")) {
        return fail(AppError::invalid_input("the record is not one this program writes"));
    }
    MoveRecord record;
    record.id = stored.id;
    record.target = target;
    record.aside_name = payload.aside;
    record.original_name = payload.original;
    // Anything but "copying" becomes Copied here, which is right only because the check above let
    // no third word through.
    record.phase = payload.phase == "copying" ? MovePhase::Copying : MovePhase::Copied;
    record.target_identity = payload.target;
    // The aside and the copy are the moved entry itself, which may be a link; only the folders above them may not.
    auto work = below_without_links(target, {path_utils::kTargetWorkFolder, record.aside_name}, LastEntry::AnyKind);
    if (!work) return fail(work.error());
    // The path found is that of the aside itself, so its parent is the work folder;
    // MoveRecord::aside() adds the name again.
    record.work = work->parent_path();
    // The original's place may hold anything by now; the move only ever renames into it when it is free.
    if (!is_plain_name(record.original_name)) return fail(AppError::invalid_input("the original's name leaves its folder"));
    auto destination =
        below_without_links(backups, {stored.scope, payload.stamp, payload.name}, LastEntry::AnyKind);
    if (!destination) return fail(destination.error());
    record.destination = std::move(*destination);
    return record;
}

}  // namespace

Result<void> sync_folder(const fs::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // When the open fails, fsync is not tried, so errno is still the open's. It is read before the
    // descriptor closes at the end of the function, which could change it.
    if (!fd || ::fsync(fd.get()) != 0) return fail(backup_error(folder, errno));
    return {};
}

Result<MoveRecord> begin_move(database::Connection& db, std::string_view target_id, const fs::path& path,
                              const fs::path& destination) {
    // The work folder is made and the target's identity taken before the record is written, so a
    // failure in either leaves no record behind.
    auto work = make_work_folder(path.parent_path());
    if (!work) return fail(work.error());
    const auto target = resolved_identity(path.parent_path());
    if (!target) return fail(backup_error(path, target.error().io_error()->code));
    // The values follow the order of MoveRecord's fields, so reordering those changes what is set
    // here. The id stays empty until the database has given one.
    MoveRecord record{{},
                      path.parent_path(),
                      std::move(*work),
                      path_utils::new_work_name(path_utils::kTargetAsidePrefix),
                      path.filename().string(),
                      destination,
                      MovePhase::Copying,
                      *target};
    auto id = database::write_record(db, target_id, payload_of(record));
    if (!id) return fail(id.error());
    record.id = std::move(*id);
    return record;
}

Result<void> set_phase(database::Connection& db, MoveRecord& record, MovePhase phase) {
    // The new phase is tried on a copy: if the database refuses it, the caller's record still
    // shows the phase that is stored.
    MoveRecord moved = record;
    moved.phase = phase;
    if (auto advanced = database::advance_record(db, record.id, payload_of(moved)); !advanced) return advanced;
    record.phase = phase;
    return {};
}

Result<void> end_move(database::Connection& db, const MoveRecord& record) {
    return database::settle_record(db, record.id);
}

Result<std::vector<MoveRecord>> moves_under_way(database::Connection& db, std::string_view target_id,
                                                const fs::path& target, const fs::path& backups) {
    // The target and backups folders come from the caller, not from the record, so the rebuilt
    // paths lie below the folders as given now.
    return database::read_records<MovePayload>(db, target_id, [&](database::Recorded<MovePayload>&& stored) {
        return rebuild(stored, target, backups);
    });
}

}  // namespace dornavelt::services::deployments
