/*
 * Brings a market listing into the library and records where it came from. A listing with a
 * recorded origin is answered from the database; otherwise its package is fetched into a staging
 * folder and handed to install_market_candidate, which compares content and slug with the library
 * before it copies anything. The database lock is taken for short stretches, once for the recorded
 * install, once for the comparison and once for the final store, and is released in between. Steps
 * that fail with an AppError have it turned into its display text on the way out.
 */
#include "services/market/install.hpp"

#include "services/checksum/checksum.hpp"
#include "services/database/lock.hpp"
#include "services/database/origins.hpp"
#include "services/database/skills.hpp"
#include "services/market/download.hpp"
#include "services/market/extract_archive.hpp"
#include "services/market/listing.hpp"
#include "services/market/registry.hpp"
#include "services/market/skills_sh.hpp"
#include "services/market/snapshot_files.hpp"
#include "services/market/staging.hpp"
#include "services/vault/import.hpp"
#include "services/vault/placement.hpp"
#include "util/clock.hpp"
#include "util/uuid.hpp"

namespace dornavelt::services::market {

namespace {

namespace fs = std::filesystem;
using database::SkillLookupField;

// The failure is the finished text for the page, so an AppError has to go through `shown` first.
template <class T>
using Installed = std::expected<T, std::string>;

std::unexpected<std::string> shown(const AppError& error) { return std::unexpected(error.display()); }

// The values are positional and several neighbours are strings, so a swapped pair would still
// compile. `now` fills both time fields, which start out equal.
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

// The recorded install of this listing, when there is one.
Installed<std::optional<MarketInstallResult>> installed_before(const InstallContext& context,
                                                               const MarketSkill& listing) {
    // The guard lives until this function returns, so the lock is free again before the caller
    // starts a download.
    auto db = database::lock_connection(context.db);
    if (!db) return std::unexpected(std::move(db.error()));
    auto origin = database::find_skill_origin(**db, listing.source, listing.remote_id);
    if (!origin) return shown(origin.error());
    if (!*origin) return std::nullopt;
    auto skill = database::find_skill_by_field(**db, SkillLookupField::Id, (*origin)->skill_id);
    if (!skill) return shown(skill.error());
    // An origin whose skill row is gone is an error and not "never installed", which would lead to
    // a fresh download and a second origin for the same listing.
    if (!*skill) return std::unexpected(std::string("Installed market skill record is missing"));
    return MarketInstallResult{std::move(**skill), std::move(**origin), true};
}

// What both sources are reduced to before the common install. `package` holds the unpacked folder,
// so its root path is valid only while this object lives.
struct Staged {
    StagedSkill package;
    MarketSkillDetail detail;
    // The origin's version.
    std::optional<std::string> version;
};

// Every source other than ClawHub takes the snapshot path, so check_market_source must have
// accepted the listing beforehand.
Result<Staged> fetch_and_stage(const http::HttpClient& client, const MarketSkill& listing,
                               const fs::path& staging_root) {
    if (listing.source == kClawhubSource) {
        auto detail = get_clawhub_detail(client, listing.owner, listing.slug);
        if (!detail) return fail(detail.error());
        // The listing's own version wins over the detail's. The same value goes to the download
        // and to the origin, so the record names the version that was asked for; with neither
        // present, no version is sent.
        std::optional<std::string> version = listing.version ? listing.version : detail->skill.version;
        auto package = download_clawhub_artifact(client, listing.owner, listing.slug, version);
        if (!package) return fail(package.error());
        auto staged = extract_skill_archive(*package, staging_root);
        if (!staged) return fail(staged.error());
        return Staged{std::move(*staged), std::move(*detail), std::move(version)};
    }
    auto snapshot = fetch_skills_sh_snapshot(client, listing.remote_id);
    if (!snapshot) return fail(snapshot.error());
    // Built before the snapshot is written out, so a detail that cannot be built fails without
    // touching the disk.
    auto detail = build_skills_sh_detail(listing, *snapshot);
    if (!detail) return fail(detail.error());
    auto staged = materialize_skills_sh_snapshot(*snapshot, staging_root);
    if (!staged) return fail(staged.error());
    // A snapshot's hash stands in the place of a version. It is moved out last, after both steps
    // that read the snapshot.
    return Staged{std::move(*staged), std::move(*detail), std::move(snapshot->hash)};
}

}  // namespace

Installed<MarketInstallResult> install_market_listing(const InstallContext& context, const MarketSkill& listing) {
    if (auto known = check_market_source(listing); !known) return std::unexpected(std::move(known.error()));
    auto before = installed_before(context, listing);
    if (!before) return std::unexpected(std::move(before.error()));
    // Answered before the vault path is looked at and before any request, so a repeated install
    // works offline.
    if (*before) return std::move(**before);
    if (!context.vault.has_relative_path()) return std::unexpected(std::string("Vault path has no parent directory"));
    // The package folder goes when `staged` does, whatever the outcome.
    auto staged = fetch_and_stage(context.client, listing, staging_root(context.vault));
    if (!staged) return shown(staged.error());
    // The origin is written from detail.skill, while installed_before searches with the caller's
    // listing; source and remote_id must agree in both for a repeated install to be found.
    return install_market_candidate(context, staged->package.root, staged->detail, std::move(staged->version));
}

Installed<MarketInstallResult> install_market_candidate(const InstallContext& context, const fs::path& staged_root,
                                                        const MarketSkillDetail& detail,
                                                        std::optional<std::string> version) {
    const MarketSkill& listing = detail.skill;
    auto checksum = checksum::directory_checksum(staged_root);
    if (!checksum) return shown(checksum.error());
    const std::string now = now_rfc3339();
    {
        // The two lookups and the insert of an extra origin share one lock, so the skill found
        // here is still the one the origin is attached to.
        auto db = database::lock_connection(context.db);
        if (!db) return std::unexpected(std::move(db.error()));
        auto same_content = database::find_skill_by_field(**db, SkillLookupField::Checksum, *checksum);
        if (!same_content) return shown(same_content.error());
        if (*same_content) {
            // Content is compared before the slug: the same files under another name gain an
            // origin and no second copy, and the same files under the same name are not reported
            // as a name conflict.
            SkillOrigin origin = new_origin(listing, (*same_content)->id, *checksum, std::move(version), now);
            if (auto stored = database::insert_skill_origin(**db, origin); !stored) return shown(stored.error());
            return MarketInstallResult{std::move(**same_content), std::move(origin), true};
        }
        auto same_name = database::find_skill_by_field(**db, SkillLookupField::Slug, listing.slug);
        if (!same_name) return shown(same_name.error());
        if (*same_name) {
            return std::unexpected("A different skill already uses the name '" + (*same_name)->slug +
                                   "'. Review the existing skill before adding this one.");
        }
    }
    // The copy is made without the lock; its row, the origin's and the record of the placement are committed
    // together before the rename, as every import does.
    auto staged = vault::stage_skill(staged_root, context.vault, std::nullopt);
    if (!staged) return shown(staged.error());
    // Must come before the store below, which moves `staged` away together with the record whose
    // id and checksum are read here.
    SkillOrigin origin = new_origin(listing, staged->record.id, staged->record.checksum, std::move(version), now);
    auto db = database::lock_connection(context.db);
    if (!db) return shown(AppError::invalid_input(std::move(db.error())));
    // The callback inserts the origin on the connection that is already locked; taking the lock
    // again inside it would wait on this very function. It holds `origin` by reference, so the
    // move into the result has to wait until this call is over.
    auto record = vault::place_and_store(**db, context.vault, std::move(*staged), nullptr,
                                         [&](database::Connection& locked, const SkillRecord&) {
                                             return database::insert_skill_origin(locked, origin);
                                         });
    if (!record) return shown(record.error());
    // The flag is false only here, where a new copy was made; the recorded install and the
    // same-content case return true.
    return MarketInstallResult{std::move(*record), std::move(origin), false};
}

}  // namespace dornavelt::services::market
