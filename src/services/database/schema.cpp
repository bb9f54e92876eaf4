/*
 * Brings an SQLite file to the schema this program works with, in three stages: a base batch
 * repeated on every start, the numbered migrations, and a batch of indexes. The schema_migrations
 * table holds a row for each migration applied, and those rows alone decide what still has to run.
 * Each migration commits by itself, so a failure in number 9 keeps 1 to 8, and the next start goes
 * on from 9. New schema changes belong at the end of kMigrations under a higher number, because
 * refuse_newer_schema measures a file against that last entry.
 */
#include "services/database/schema.hpp"

#include <array>
#include <string>
#include <utility>

#include "util/clock.hpp"

namespace dornavelt::services::database {

namespace {

// Runs on every start, outside any transaction: the pragma has no effect inside one.
constexpr std::string_view kBaseBatch = R"sql(
PRAGMA foreign_keys = ON;
CREATE TABLE IF NOT EXISTS skills (
    id TEXT PRIMARY KEY NOT NULL,
    slug TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    description TEXT NOT NULL,
    vault_path TEXT NOT NULL,
    checksum TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS schema_migrations (
    version INTEGER PRIMARY KEY NOT NULL,
    applied_at TEXT NOT NULL
);
)sql";

// Migrations are append-only: a released batch never changes.
constexpr std::array<std::pair<int64_t, std::string_view>, 12> kMigrations{{
    {1, R"sql(
CREATE TABLE IF NOT EXISTS loadouts (
    id TEXT PRIMARY KEY NOT NULL,
    name TEXT NOT NULL,
    icon TEXT NOT NULL,
    sort_order INTEGER NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS loadout_skills (
    loadout_id TEXT NOT NULL REFERENCES loadouts(id) ON DELETE CASCADE,
    skill_id TEXT NOT NULL REFERENCES skills(id) ON DELETE CASCADE,
    sort_order INTEGER NOT NULL,
    PRIMARY KEY (loadout_id, skill_id)
);
)sql"},
    {2, R"sql(
CREATE TABLE IF NOT EXISTS targets (
    id TEXT PRIMARY KEY NOT NULL,
    agent_id TEXT NOT NULL,
    name TEXT NOT NULL,
    scope TEXT NOT NULL,
    path TEXT NOT NULL,
    project_root TEXT,
    deploy_strategy TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
)sql"},
    {3, R"sql(
CREATE TABLE IF NOT EXISTS deployments (
    id TEXT PRIMARY KEY NOT NULL,
    target_id TEXT NOT NULL REFERENCES targets(id) ON DELETE CASCADE,
    agent_id TEXT NOT NULL,
    subject_id TEXT NOT NULL,
    subject_kind TEXT NOT NULL,
    mode TEXT NOT NULL,
    status TEXT NOT NULL,
    message TEXT NOT NULL,
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS deployment_items (
    id TEXT PRIMARY KEY NOT NULL,
    deployment_id TEXT NOT NULL REFERENCES deployments(id) ON DELETE CASCADE,
    target_id TEXT NOT NULL REFERENCES targets(id) ON DELETE CASCADE,
    skill_id TEXT NOT NULL REFERENCES skills(id) ON DELETE CASCADE,
    slug TEXT NOT NULL,
    source_path TEXT NOT NULL,
    target_path TEXT NOT NULL,
    checksum TEXT NOT NULL,
    action TEXT NOT NULL,
    backup_path TEXT,
    created_at TEXT NOT NULL
);
)sql"},
    // Kept so that the version numbers stay those of files already in use; it changes nothing.
    {4, ""},
    {5, R"sql(
CREATE TABLE IF NOT EXISTS skill_summaries (
    skill_id TEXT NOT NULL REFERENCES skills(id) ON DELETE CASCADE,
    locale TEXT NOT NULL,
    checksum TEXT NOT NULL,
    schema_version TEXT NOT NULL,
    summary_json TEXT NOT NULL,
    generated_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    PRIMARY KEY (skill_id, locale)
);
)sql"},
    {6, R"sql(
CREATE TABLE IF NOT EXISTS skill_origins (
    id TEXT PRIMARY KEY NOT NULL,
    skill_id TEXT NOT NULL REFERENCES skills(id) ON DELETE CASCADE,
    source_id TEXT NOT NULL,
    remote_id TEXT NOT NULL,
    owner TEXT NOT NULL,
    slug TEXT NOT NULL,
    canonical_url TEXT NOT NULL,
    version TEXT,
    installed_hash TEXT NOT NULL,
    security_status TEXT NOT NULL,
    signature_status TEXT NOT NULL,
    pinned INTEGER NOT NULL DEFAULT 0,
    installed_at TEXT NOT NULL,
    checked_at TEXT NOT NULL,
    UNIQUE (source_id, remote_id)
);
CREATE INDEX IF NOT EXISTS idx_skill_origins_source_remote ON skill_origins(source_id, remote_id);
)sql"},
    {7, R"sql(
ALTER TABLE loadouts ADD COLUMN source TEXT NOT NULL DEFAULT 'manual';
ALTER TABLE loadouts ADD COLUMN scenario_goal TEXT;
ALTER TABLE loadouts ADD COLUMN analysis_id TEXT;
)sql"},
    {8, R"sql(
CREATE TABLE IF NOT EXISTS skill_analysis_snapshots (
    id TEXT PRIMARY KEY NOT NULL,
    locale TEXT NOT NULL,
    taxonomy_version INTEGER NOT NULL,
    analysis_json TEXT NOT NULL,
    accepted_at TEXT NOT NULL,
    created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_skill_analysis_snapshots_locale_version
    ON skill_analysis_snapshots(locale, taxonomy_version DESC);
)sql"},
    {9, R"sql(
CREATE TABLE IF NOT EXISTS loadout_organization_state (
    locale TEXT PRIMARY KEY NOT NULL,
    skill_snapshot_json TEXT NOT NULL,
    loadout_fingerprint TEXT NOT NULL,
    organized_at TEXT NOT NULL
);
)sql"},
    {10, R"sql(
ALTER TABLE loadout_organization_state ADD COLUMN loadout_snapshot_json TEXT NOT NULL DEFAULT '';
)sql"},
    {11, R"sql(
CREATE TABLE IF NOT EXISTS work_records (
    id TEXT PRIMARY KEY NOT NULL,
    kind TEXT NOT NULL,
    scope TEXT NOT NULL,
    payload_json TEXT NOT NULL,
    created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_work_records_kind_scope ON work_records(kind, scope);
)sql"},
    // What proves each placement in a target the program's own: the identity of the link (with its text) or of the
    // copy's folder that it put there.
    {12, R"sql(
CREATE TABLE IF NOT EXISTS placement_proofs (
    target_id TEXT NOT NULL REFERENCES targets(id) ON DELETE CASCADE,
    slug TEXT NOT NULL,
    link_text TEXT,
    device INTEGER NOT NULL,
    inode INTEGER NOT NULL,
    birth_ns INTEGER,
    PRIMARY KEY (target_id, slug)
) WITHOUT ROWID;
)sql"},
}};

// Runs on every start once the migrations are in: indexes that change no row or answer, only how fast lookups are.
constexpr std::string_view kIndexBatch = R"sql(
CREATE INDEX IF NOT EXISTS idx_skills_checksum ON skills(checksum);
CREATE INDEX IF NOT EXISTS idx_skills_lower_name ON skills(lower(name));
CREATE INDEX IF NOT EXISTS idx_deployment_items_deployment ON deployment_items(deployment_id);
CREATE INDEX IF NOT EXISTS idx_deployment_items_backups ON deployment_items(deployment_id) WHERE backup_path IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_loadout_skills_order ON loadout_skills(loadout_id, sort_order, skill_id);
)sql";

// Reads the single integer of the COUNT and MAX queries below; a NULL in that column would be a
// type mismatch, not zero.
Result<int64_t> read_count(const Statement& row) { return row.column_int64(0); }

}  // namespace

// Takes the last entry, not the largest, so kMigrations must stay in ascending order of version.
int64_t newest_schema_version() { return kMigrations.back().first; }

// Makes no change to the file, so it can run before initialize_database, which does not make this
// check itself.
Result<void> refuse_newer_schema(Connection& connection) {
    // The table is looked for first because a SELECT from a table that does not exist fails to
    // prepare, and a new file would then be reported as an error.
    auto tables = query_row(connection,
                            "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'schema_migrations'",
                            read_count);
    if (!tables) return fail(tables.error());
    if (*tables == 0) return {};
    // MAX over an empty table is NULL, which read_count would refuse; COALESCE turns it into 0,
    // below every migration number.
    auto newest = query_row(connection, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations", read_count);
    if (!newest) return fail(newest.error());
    // With 12 as the last migration here, a file at 12 or lower passes and one at 13 is refused.
    if (*newest <= newest_schema_version()) return {};
    return fail(AppError::invalid_input("it was written by a newer version of Dornavelt (schema version " +
                                        std::to_string(*newest) + "; this version knows up to " +
                                        std::to_string(newest_schema_version()) + ")"));
}

// Can run on every start: the base and index batches create only what is absent, and
// apply_migration skips the versions recorded. It stops at the first failure, leaving the
// migrations before it committed.
Result<void> initialize_database(Connection& connection) {
    // Must come first: apply_migration queries schema_migrations, which this batch creates. SQLite
    // holds the foreign_keys setting per connection and not in the file, so it has to be switched
    // on again each time.
    if (auto base = connection.execute_batch(kBaseBatch); !base) return base;
    // Array order is the order of execution, and later batches rely on earlier ones: 7 adds
    // columns to the loadouts table of 1, and 10 to the table that 9 creates.
    for (const auto& [version, batch] : kMigrations) {
        if (auto applied = apply_migration(connection, version, batch); !applied) return applied;
    }
    // Comes last because it indexes tables that the migrations create, such as loadout_skills from
    // 1 and deployment_items from 3.
    return connection.execute_batch(kIndexBatch);
}

// Needs the schema_migrations table and no transaction open on the connection, since SQLite does
// not nest BEGIN. For the same reason `batch` must not begin or commit one itself.
Result<void> apply_migration(Connection& connection, int64_t version, std::string_view batch) {
    // One transaction for the check, the batch and the version row: a failure or a crash part-way leaves the file
    // as it was, so the whole migration runs again at the next start.
    auto transaction = Transaction::begin(connection, Transaction::Behavior::Immediate);
    // Immediate takes the write lock before the check below. Of two programs starting at once, the
    // second waits here and then finds the version recorded; otherwise both could count 0 and both
    // run the batch.
    if (!transaction) return fail(transaction.error());
    auto count = query_row(connection, "SELECT COUNT(*) FROM schema_migrations WHERE version = ?1", read_count, version);
    if (!count) return fail(count.error());
    // Already applied: the commit writes nothing and just ends the transaction. Repeating a batch
    // is not harmless in general, since the ALTER TABLE statements of 7 and 10 fail when their
    // column exists.
    if (*count > 0) return transaction->commit();
    // Returning early destroys the uncommitted transaction, which rolls back the statements of the
    // batch that had already run. An empty batch, as in version 4, succeeds, so only its version
    // row is written.
    if (auto run = connection.execute_batch(batch); !run) return run;
    // Recorded in the same transaction as the batch, so a version row exists exactly when its
    // changes do.
    if (auto recorded = execute(connection, "INSERT INTO schema_migrations (version, applied_at) VALUES (?1, ?2)",
                                version, now_rfc3339());
        !recorded)
        return recorded;
    return transaction->commit();
}

}  // namespace dornavelt::services::database
