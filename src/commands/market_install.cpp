/*
 * Brings a directory listing into the library in stages: look for an earlier install, fetch and
 * unpack into a staging folder, compare with the library, copy into the Vault, then write the
 * rows. The database lock is taken afresh for each stage that needs it and let go in between. The
 * staged package owns its folder on disk, so it has to live until the candidate has been
 * installed. A result flagged as already installed, whether found by its origin or by equal
 * content, starts no summary job.
 */
#include "commands/market_install.hpp"

#include <system_error>

#include "commands/db_lock.hpp"
#include "commands/market.hpp"
#include "commands/summary_job.hpp"
#include "services/checksum/checksum.hpp"
#include "services/database/origins.hpp"
#include "services/database/skills.hpp"
#include "services/market/download.hpp"
#include "services/market/extract_archive.hpp"
#include "services/market/listing.hpp"
#include "services/market/registry.hpp"
#include "services/market/snapshot_files.hpp"
#include "services/market/skills_sh.hpp"
#include "services/vault/import.hpp"
#include "util/clock.hpp"
#include "util/uuid.hpp"

namespace dornavelt::commands {

namespace {

namespace fs = std::filesystem;
namespace database = services::database;
using database::SkillLookupField;

// The initialiser is positional, so its order must follow the fields of SkillOrigin. The two
// closing timestamps both take `now`, so a new origin starts with them equal.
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
    // Held until the function returns, so the transaction runs start to finish under one lock and
    // no other user of the connection can slip statements into it.
    auto db = state.db.lock();
    if (!db) return fail(AppError::invalid_input(std::string(kDatabaseLockPoisoned)));
    return database::with_transaction(**db, [&]() -> Result<void> {
        // The skill row goes in before the origin row that refers to its id.
        if (auto r = database::insert_skill(**db, record); !r) return r;
        return database::insert_skill_origin(**db, origin);
    });
}

// What a failed transaction leaves: the Vault copy this install placed, and a skill row should one remain.
void discard_new_skill(AppState& state, const SkillRecord& record) {
    // Clean-up errors are swallowed here and below, so the caller reports the failure that led
    // here and not a later one.
    std::error_code ignored;
    fs::remove_all(state.vault_dir / record.slug, ignored);
    if (auto db = state.db.lock()) (void)database::delete_skill(**db, record.id);
}

// The recorded install of this listing, when there is one.
CommandResult<std::optional<MarketInstallResult>> installed_before(AppState& state, const MarketSkill& listing) {
    // One lock covers both lookups, so the origin and the skill it names are read from the same
    // state of the library. An empty optional means the listing has no recorded origin.
    auto db = lock_db(state);
    if (!db) return std::unexpected(db.error());
    auto origin = database::find_skill_origin(**db, listing.source, listing.remote_id);
    if (!origin) return std::unexpected(origin.error().display());
    if (!*origin) return std::nullopt;
    auto skill = database::find_skill_by_field(**db, SkillLookupField::Id, (*origin)->skill_id);
    if (!skill) return std::unexpected(skill.error().display());
    // An origin whose skill row is gone is an error and not "never installed", which stops the
    // install before anything is fetched.
    if (!*skill) return std::unexpected(std::string("Installed market skill record is missing"));
    return MarketInstallResult{std::move(**skill), std::move(**origin), true};
}

// The unpacked package together with what is known about it. Destroying it removes the package
// folder, so paths into `package` must not be used afterwards.
struct Staged {
    services::market::StagedSkill package;
    MarketSkillDetail detail;
    // The origin's version.
    std::optional<std::string> version;
};

// Both branches fetch everything first and touch the staging folder last, so a failed request
// leaves nothing unpacked. They differ in where the version comes from: a chosen release in the
// first, the snapshot's hash in the second.
Result<Staged> fetch_and_stage(const services::http::HttpClient& client, const MarketSkill& listing,
                               const fs::path& staging_root) {
    namespace market = services::market;
    if (listing.source == market::kClawhubSource) {
        auto detail = market::get_clawhub_detail(client, listing.owner, listing.slug);
        if (!detail) return fail(detail.error());
        // The listing's version wins over the detail's: with 1.2.0 in the listing and 1.3.0 in the
        // detail, 1.2.0 is downloaded and also recorded with the origin. If neither has one, the
        // download is asked for without a version.
        std::optional<std::string> version = listing.version ? listing.version : detail->skill.version;
        auto package = market::download_clawhub_artifact(client, listing.owner, listing.slug, version);
        if (!package) return fail(package.error());
        auto staged = market::extract_skill_archive(*package, staging_root);
        if (!staged) return fail(staged.error());
        return Staged{std::move(*staged), std::move(*detail), std::move(version)};
    }
    auto snapshot = market::fetch_skills_sh_snapshot(client, listing.remote_id);
    if (!snapshot) return fail(snapshot.error());
    auto detail = market::build_skills_sh_detail(listing, *snapshot);
    if (!detail) return fail(detail.error());
    auto staged = market::materialize_skills_sh_snapshot(*snapshot, staging_root);
    if (!staged) return fail(staged.error());
    // The hash is moved out only now, since the detail and the files above are both built from the
    // whole snapshot.
    return Staged{std::move(*staged), std::move(*detail), std::move(snapshot->hash)};
}

}  // namespace

CommandResult<MarketInstallResult> install_market_skill(MarketInstallRequest request, AppState& state,
                                                        framework::AppHandle& app) {
    const MarketSkill& listing = request.skill;
    if (auto known = check_market_source(listing); !known) return std::unexpected(std::move(known.error()));
    auto before = installed_before(state, listing);
    if (!before) return std::unexpected(std::move(before.error()));
    if (*before) return std::move(**before);
    // The staging folder is placed beside the Vault, so the Vault path needs something below its
    // root: "/" is refused, "/data/vault" passes.
    if (!state.vault_dir.has_relative_path()) return std::unexpected(std::string("Vault path has no parent directory"));
    const fs::path staging_root = services::market::staging_root(state.vault_dir);

    // Declared outside the block so that it outlives the staged package, which is gone before the
    // summary job starts.
    CommandResult<MarketInstallResult> result;
    {
        auto staged = fetch_and_stage(state.http_client, listing, staging_root);
        if (!staged) return std::unexpected(staged.error().display());
        // The detail supplies the listing from here on, so the origin is built from the fetched
        // data and not from the request.
        result = install_market_candidate(state, staged->package.root, staged->detail, std::move(staged->version));
    }  // the package folder goes here, whatever the outcome
    if (result && !result->already_installed) (void)spawn_pending_summary_job(std::move(request.locale), app);
    return result;
}

CommandResult<MarketInstallResult> install_market_candidate(AppState& state, const fs::path& staged_root,
                                                            const MarketSkillDetail& detail,
                                                            std::optional<std::string> version) {
    const MarketSkill& listing = detail.skill;
    // Hashing reads the whole folder, so it is done before the lock is taken.
    auto checksum = services::checksum::directory_checksum(staged_root);
    if (!checksum) return std::unexpected(checksum.error().display());
    const std::string now = now_rfc3339();
    {
        auto db = lock_db(state);
        if (!db) return std::unexpected(db.error());
        // Content is compared before the name, so an identical skill that also has the same slug
        // is linked instead of refused as a name clash.
        auto same_content = database::find_skill_by_field(**db, SkillLookupField::Checksum, *checksum);
        if (!same_content) return std::unexpected(same_content.error().display());
        if (*same_content) {
            // The id is copied into the origin before the skill record is moved into the result
            // below.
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
    // The id and checksum are those of the record the import returned, so origin and skill row
    // agree. They are read before the record is moved into the result.
    SkillOrigin origin = new_origin(listing, record->id, record->checksum, std::move(version), now);
    if (auto recorded = record_new_skill(state, *record, origin); !recorded) {
        // record_new_skill has released its lock by returning, which lets the clean-up take the
        // lock itself.
        discard_new_skill(state, *record);
        return std::unexpected(recorded.error().display());
    }
    return MarketInstallResult{std::move(*record), std::move(origin), false};
}

}  // namespace dornavelt::commands
