#include "services/vault/placement.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "services/database/skills.hpp"
#include "services/database/work_records.hpp"
#include "util/clock.hpp"
#include "util/uuid.hpp"

namespace dornavelt::services::vault {

namespace fs = std::filesystem;
using nlohmann::json;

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

Result<void> forget_placement(database::Connection& db, const std::string& placement, const std::string& skill_id) {
    return database::with_transaction(db, [&]() -> Result<void> {
        if (auto r = database::delete_skill(db, skill_id); !r) return r;
        return database::delete_work_record(db, placement);
    });
}

// A field of a stored payload; a missing or damaged one reads as empty.
std::string text_field(const json& payload, const char* key) {
    const auto it = payload.find(key);
    return it != payload.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::uint64_t number_field(const json& payload, const char* key) {
    const auto it = payload.find(key);
    return it != payload.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
}

// False when the row could not be deleted: the record stays for the next start.
bool settle(database::Connection& db, const fs::path& vault, const database::WorkRecord& work) {
    const json payload = json::parse(work.payload_json, nullptr, false);
    const std::string skill_id = text_field(payload, "skill");
    const std::string slug = text_field(payload, "slug");
    if (skill_id.empty() || slug.empty()) return true;
    const auto placed = identity_of(vault / slug);
    if (placed && *placed == FolderIdentity{number_field(payload, "device"), number_field(payload, "inode")}) {
        return true;
    }
    return static_cast<bool>(database::delete_skill(db, skill_id));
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

Result<std::string> record_placement(database::Connection& db, const StagedImport& staged) {
    const auto identity = identity_of(staged.copy.path());
    if (!identity) return fail(identity.error());
    const json payload = {{"skill", staged.record.id},
                          {"slug", staged.record.slug},
                          {"device", identity->device},
                          {"inode", identity->inode}};
    database::WorkRecord work{new_uuid_v4(), std::string(kPlacementKind), std::string(kVaultScope), payload.dump(),
                              now_rfc3339()};
    auto stored = database::with_transaction(db, [&]() -> Result<void> {
        if (auto r = database::insert_skill(db, staged.record); !r) return r;
        return database::insert_work_record(db, work);
    });
    if (!stored) return fail(stored.error());
    return std::move(work.id);
}

Result<SkillRecord> place_and_store(database::Connection& db, const fs::path& vault, StagedImport staged,
                                    EndedPlacements* ended) {
    // Refused as the rename would refuse it, before a row is written that would clash with the slug's own.
    const std::string& slug = staged.record.slug;
    struct stat st {};
    if (::lstat((vault / slug).c_str(), &st) == 0) return fail(AppError::skill_exists(slug));
    auto placement = record_placement(db, staged);
    if (!placement) return fail(placement.error());
    if (auto placed = place_staged(staged, vault); !placed) {
        // Should this fail too, start-up deletes the row.
        (void)forget_placement(db, *placement, staged.record.id);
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
