#include "services/vault/placement.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "services/database/skills.hpp"
#include "services/database/stored_json.hpp"
#include "services/database/work_records.hpp"
#include "util/clock.hpp"
#include "util/json_forms.hpp"
#include "util/uuid.hpp"

namespace dornavelt::services::vault {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPlacementKind = "vault-placement";
constexpr std::string_view kVaultScope = "Vault";

struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FolderIdentity&) const = default;
};

Result<FolderIdentity> identity_of(const fs::path& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return fail(AppError::io(errno));
    if (!S_ISDIR(st.st_mode)) return fail(AppError::io(ENOTDIR));
    return FolderIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

struct PlacementPayload {
    std::string skill;
    std::string slug;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

template <class F>
constexpr void describe(PlacementPayload*, F&& field) {
    field("skill", &PlacementPayload::skill);
    field("slug", &PlacementPayload::slug);
    field("device", &PlacementPayload::device);
    field("inode", &PlacementPayload::inode);
}
constexpr std::string_view record_name(PlacementPayload*) { return "PlacementPayload"; }
// A record without its identity matches no folder, so its row is deleted as one whose folder never came.
constexpr auto required_keys(PlacementPayload*) { return std::array<std::string_view, 2>{"skill", "slug"}; }

// False when the row could not be deleted: the record stays for the next start. A payload that does not read names
// no row to settle, so only the record goes.
bool settle(database::Connection& db, const fs::path& vault, const database::WorkRecord& work) {
    const auto payload = database::read_stored_json<PlacementPayload>(work.payload_json);
    if (!payload || payload->skill.empty() || payload->slug.empty()) return true;
    const auto placed = identity_of(vault / payload->slug);
    if (placed && *placed == FolderIdentity{payload->device, payload->inode}) return true;
    return static_cast<bool>(database::delete_skill(db, payload->skill));
}

}  // namespace

void EndedPlacements::forget(database::Connection& db) {
    (void)database::with_transaction(db, [&]() -> Result<void> {
        for (const std::string& id : ids_) {
            if (auto r = database::delete_work_record(db, id); !r) return r;
        }
        return {};
    });
    ids_.clear();
}

namespace {

// The skill's row and the record of its placement, written in the caller's transaction.
Result<std::string> store_placement(database::Connection& db, const StagedImport& staged) {
    const auto identity = identity_of(staged.copy.path());
    if (!identity) return fail(identity.error());
    const PlacementPayload payload{staged.record.id, staged.record.slug, identity->device, identity->inode};
    database::WorkRecord work{new_uuid_v4(), std::string(kPlacementKind), std::string(kVaultScope),
                              to_json_text(payload), now_rfc3339()};
    if (auto r = database::insert_skill(db, staged.record); !r) return fail(r.error());
    if (auto r = database::insert_work_record(db, work); !r) return fail(r.error());
    return std::move(work.id);
}

}  // namespace

Result<std::string> record_placement(database::Connection& db, const StagedImport& staged) {
    return database::with_transaction(db, [&] { return store_placement(db, staged); });
}

Result<std::string> record_placement_in_group(database::Connection& db, const StagedImport& staged) {
    if (auto r = db.execute_batch("SAVEPOINT placement"); !r) return fail(r.error());
    auto stored = store_placement(db, staged);
    const auto closed = db.execute_batch(stored ? "RELEASE placement" : "ROLLBACK TO placement; RELEASE placement");
    if (!closed) return fail(closed.error());
    return stored;
}

Result<void> forget_placements(database::Connection& db, std::span<const PlacementRow> placements) {
    return database::with_transaction(db, [&]() -> Result<void> {
        for (const PlacementRow& row : placements) {
            if (auto r = database::delete_skill(db, row.skill_id); !r) return r;
            if (auto r = database::delete_work_record(db, row.placement); !r) return r;
        }
        return {};
    });
}

bool slug_stands(const fs::path& vault, const std::string& slug) {
    struct stat st {};
    return ::lstat((vault / slug).c_str(), &st) == 0;
}

Result<SkillRecord> place_and_store(database::Connection& db, const fs::path& vault, StagedImport staged,
                                    EndedPlacements* ended) {
    // Refused as the rename would refuse it, before a row is written that would clash with the slug's own.
    if (slug_stands(vault, staged.record.slug)) return fail(AppError::skill_exists(staged.record.slug));
    auto placement = record_placement(db, staged);
    if (!placement) return fail(placement.error());
    if (auto placed = place_staged(staged, vault); !placed) {
        // Should this fail too, start-up deletes the row.
        const PlacementRow row{*placement, staged.record.id};
        (void)forget_placements(db, {&row, 1});
        return fail(placed.error());
    }
    if (ended != nullptr) {
        ended->add(std::move(*placement));
    } else {
        (void)database::delete_work_record(db, *placement);
    }
    return std::move(staged.record);
}

void settle_interrupted_placements(database::Connection& db, const fs::path& vault) {
    auto records = database::list_work_records(db, kPlacementKind);
    if (!records) return;
    for (const database::WorkRecord& work : *records) {
        if (settle(db, vault, work)) (void)database::delete_work_record(db, work.id);
    }
}

}  // namespace dornavelt::services::vault
