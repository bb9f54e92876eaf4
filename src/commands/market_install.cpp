#include "commands/market_install.hpp"

#include <system_error>

#include "commands/db_lock.hpp"
#include "services/checksum/checksum.hpp"
#include "services/database/origins.hpp"
#include "services/database/skills.hpp"
#include "services/vault/import.hpp"
#include "util/clock.hpp"
#include "util/uuid.hpp"

namespace dornavelt::commands {

namespace {

namespace fs = std::filesystem;
namespace database = services::database;
using database::SkillLookupField;

SkillOrigin new_origin(const MarketSkill& listing, std::string skill_id, std::string installed_hash,
                       std::optional<std::string> version, const std::string& now) {
    return SkillOrigin{new_uuid_v4(),
                       std::move(skill_id),
                       listing.source,
                       listing.remote_id,
                       listing.owner,
                       listing.slug,
                       listing.canonical_url,
                       std::move(version),
                       std::move(installed_hash),
                       listing.security_status,
                       "unavailable",
                       false,
                       now,
                       now};
}

// The skill and origin rows in one immediate transaction. Any failure, a failed COMMIT included, leaves the guard to
// roll back while the connection is still inside the transaction, so later writes do not join a dead one.
Result<void> record_new_skill(AppState& state, const SkillRecord& record, const SkillOrigin& origin) {
    auto db = state.db.lock();
    if (!db) return fail(AppError::invalid_input(std::string(kDatabaseLockPoisoned)));
    auto transaction = database::Transaction::begin(**db, database::Transaction::Behavior::Immediate);
    if (!transaction) return fail(transaction.error());
    if (auto r = database::insert_skill(**db, record); !r) return r;
    if (auto r = database::insert_skill_origin(**db, origin); !r) return r;
    return transaction->commit();
}

// What a failed transaction leaves: the Vault copy this install placed, and a skill row should one remain.
void discard_new_skill(AppState& state, const SkillRecord& record) {
    std::error_code ignored;
    fs::remove_all(state.vault_dir / record.slug, ignored);
    if (auto db = state.db.lock()) (void)database::delete_skill(**db, record.id);
}

}  // namespace

CommandResult<MarketInstallResult> install_market_candidate(AppState& state, const fs::path& staged_root,
                                                            const MarketSkillDetail& detail,
                                                            std::optional<std::string> version) {
    const MarketSkill& listing = detail.skill;
    auto checksum = services::checksum::directory_checksum(staged_root);
    if (!checksum) return std::unexpected(checksum.error().display());
    const std::string now = now_rfc3339();
    {
        auto db = lock_db(state);
        if (!db) return std::unexpected(db.error());
        auto same_content = database::find_skill_by_field(**db, SkillLookupField::Checksum, *checksum);
        if (!same_content) return std::unexpected(same_content.error().display());
        if (*same_content) {
            SkillOrigin origin = new_origin(listing, (*same_content)->id, *checksum, std::move(version), now);
            if (auto stored = database::insert_skill_origin(**db, origin); !stored) {
                return std::unexpected(stored.error().display());
            }
            return MarketInstallResult{std::move(**same_content), std::move(origin), true};
        }
        auto same_name = database::find_skill_by_field(**db, SkillLookupField::Slug, listing.slug);
        if (!same_name) return std::unexpected(same_name.error().display());
        if (*same_name) {
            return std::unexpected("A different skill already uses the name '" + (*same_name)->slug +
                                   "'. Review the existing skill before adding this one.");
        }
    }
    auto record = services::vault::import_skill_to_vault_atomic(staged_root, state.vault_dir);
    if (!record) return std::unexpected(record.error().display());
    SkillOrigin origin = new_origin(listing, record->id, record->checksum, std::move(version), now);
    if (auto recorded = record_new_skill(state, *record, origin); !recorded) {
        discard_new_skill(state, *record);
        return std::unexpected(recorded.error().display());
    }
    return MarketInstallResult{std::move(*record), std::move(origin), false};
}

}  // namespace dornavelt::commands
