#include "services/vault/placement.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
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

std::optional<FolderIdentity> identity_of(const fs::path& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return FolderIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

Result<void> store_or_discard(database::Connection& db, const fs::path& vault, const SkillRecord& record) {
    auto stored = database::insert_skill(db, record);
    if (!stored) {
        std::error_code ignored;
        fs::remove_all(vault / record.slug, ignored);
    }
    return stored;
}

// The slug names one entry directly in the Vault, whatever the record holds.
bool is_plain_name(const std::string& slug) {
    return !slug.empty() && slug != "." && slug != ".." && slug.find('/') == std::string::npos;
}

// False when the database could not tell whether the folder has its row: the record is kept for the next start.
bool settle(database::Connection& db, const fs::path& vault, const database::WorkRecord& work) {
    const json payload = json::parse(work.payload_json, nullptr, false);
    if (!payload.is_object()) return true;
    const auto slug = payload.find("slug");
    const auto device = payload.find("device");
    const auto inode = payload.find("inode");
    if (slug == payload.end() || !slug->is_string() || device == payload.end() || !device->is_number_unsigned() ||
        inode == payload.end() || !inode->is_number_unsigned()) {
        return true;
    }
    const std::string name = slug->get<std::string>();
    if (!is_plain_name(name)) return true;
    const fs::path folder = vault / name;
    if (identity_of(folder) != FolderIdentity{device->get<std::uint64_t>(), inode->get<std::uint64_t>()}) return true;
    auto row = database::find_skill_by_field(db, database::SkillLookupField::Slug, name);
    if (!row) return false;
    if (*row) return true;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return true;
}

}  // namespace

Result<std::string> record_placement(database::Connection& db, const StagedImport& staged) {
    const auto identity = identity_of(staged.copy.path());
    if (!identity) return fail(AppError::io(errno));
    const json payload = {{"slug", staged.record.slug}, {"device", identity->device}, {"inode", identity->inode}};
    database::WorkRecord work{new_uuid_v4(), std::string(kPlacementKind), std::string(kVaultScope), payload.dump(),
                              now_rfc3339()};
    if (auto recorded = database::insert_work_record(db, work); !recorded) return fail(recorded.error());
    return std::move(work.id);
}

Result<SkillRecord> place_and_store(database::Connection& db, const fs::path& vault, StagedImport staged) {
    auto work = record_placement(db, staged);
    if (!work) return fail(work.error());
    auto placed = place_staged(staged, vault);
    if (placed) placed = store_or_discard(db, vault, staged.record);
    // Should this delete fail, start-up finds the folder with its row (or gone) and leaves it.
    (void)database::delete_work_record(db, *work);
    if (!placed) return fail(placed.error());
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
