/*
 * Exercises the schema migrations, the SQLite wrapper and the work record calls against real
 * database files in temporary folders. The helpers at the top read SQLite's own catalog back
 * through the wrapper, so a test compares what the file holds rather than what a call reported.
 * Tests about restarts close the first connection by ending a block and open the same file again,
 * which lets nothing but the file carry state across. A test that loops over cases gives each case
 * a folder of its own, because every case must start from an unmigrated file.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "services/database/schema.hpp"
#include "services/database/sqlite.hpp"
#include "services/database/work_records.hpp"
#include "fs_fixture.hpp"

namespace dornavelt::services::database {
namespace {

namespace fs = std::filesystem;

using dornavelt::testing::TempDir;

// The ASSERT macros need a void function, so a helper that returns a connection records the
// failure and then aborts, which ends the whole test program and not just the current test.
Connection open_db(const fs::path& file) {
    auto db = Connection::open(file);
    if (!db) {
        ADD_FAILURE() << db.error().display();
        std::abort();
    }
    // *db is an lvalue, so without the move this would ask for a copy of the connection.
    return std::move(*db);
}

// Takes several statements at once. ASSERT_TRUE returns only from this helper: after a failure the
// calling test is marked failed but goes on to its next line.
void exec(Connection& db, std::string_view sql) {
    auto done = db.execute_batch(sql);
    ASSERT_TRUE(done) << done.error().display() << "\n" << sql;
}

// The table name is joined into the text because an SQL parameter can stand for a value but not
// for an identifier. A failed query gives -1, which no COUNT can return, so the caller's
// comparison fails as well.
int64_t count_rows(Connection& db, const std::string& table) {
    auto n = query_row(db, "SELECT COUNT(*) FROM " + table, [](const Statement& s) { return s.column_int64(0); });
    EXPECT_TRUE(n) << n.error().display();
    return n.value_or(-1);
}

// name, type, notnull, default, pk position
using ColumnInfo = std::tuple<std::string, std::string, int64_t, std::optional<std::string>, int64_t>;

std::vector<ColumnInfo> table_info(Connection& db, const std::string& table) {
    // notnull is also an SQLite keyword, hence the quotes. pk is 0 outside the primary key and
    // otherwise the position in it counted from 1, so the second column of a two-column key has 2.
    auto stmt = db.prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)");
    EXPECT_TRUE(stmt);
    EXPECT_TRUE(stmt->bind(1, table));
    std::vector<ColumnInfo> columns;
    // A failed step ends the loop just as the last row does, so an error appears as missing rows
    // in the caller's comparison.
    while (stmt->step().value_or(false)) {
        // A column without a default has NULL in dflt_value, so that field is read as optional. A
        // default is given as its SQL text, so a string default keeps its quotes: "'manual'".
        columns.emplace_back(*stmt->column_text(0), *stmt->column_text(1), *stmt->column_int64(2),
                             *stmt->column_optional_text(3), *stmt->column_int64(4));
    }
    return columns;
}

std::vector<std::string> column_names(Connection& db, const std::string& table) {
    std::vector<std::string> names;
    for (const auto& column : table_info(db, table)) names.push_back(std::get<0>(column));
    return names;
}

// Keeps the stored time beside each number, so that comparing two of these maps also shows a
// migration that was applied a second time.
std::map<int64_t, std::string> versions(Connection& db) {
    auto stmt = db.prepare("SELECT version, applied_at FROM schema_migrations ORDER BY version");
    EXPECT_TRUE(stmt);
    std::map<int64_t, std::string> rows;
    while (stmt->step().value_or(false)) rows[*stmt->column_int64(0)] = *stmt->column_text(1);
    return rows;
}

// Leaves out the names SQLite reserves for itself, such as the automatic indexes behind PRIMARY
// KEY and UNIQUE, so only objects created by name remain. They come in name order, the same order
// in which a std::map of strings is walked.
std::vector<std::string> schema_objects(Connection& db, std::string_view type) {
    auto stmt = db.prepare("SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%' ORDER BY name");
    EXPECT_TRUE(stmt);
    EXPECT_TRUE(stmt->bind(1, type));
    std::vector<std::string> names;
    while (stmt->step().value_or(false)) names.push_back(*stmt->column_text(0));
    return names;
}

std::vector<int64_t> version_numbers(Connection& db) {
    std::vector<int64_t> numbers;
    for (const auto& [version, applied_at] : versions(db)) numbers.push_back(version);
    return numbers;
}

// The fresh, upgraded and retried files are each compared with this whole list, so a new migration
// has to be added here too.
const std::vector<int64_t> kAllVersions{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// The schema a file written by a program that knew migrations 1 to 6 holds.
constexpr std::string_view kVersionSixFile = R"sql(
CREATE TABLE skills (id TEXT PRIMARY KEY NOT NULL, slug TEXT NOT NULL UNIQUE, name TEXT NOT NULL,
    description TEXT NOT NULL, vault_path TEXT NOT NULL, checksum TEXT NOT NULL, created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL);
CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY NOT NULL, applied_at TEXT NOT NULL);
CREATE TABLE loadouts (id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL, icon TEXT NOT NULL,
    sort_order INTEGER NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
CREATE TABLE loadout_skills (loadout_id TEXT NOT NULL REFERENCES loadouts(id) ON DELETE CASCADE,
    skill_id TEXT NOT NULL REFERENCES skills(id) ON DELETE CASCADE, sort_order INTEGER NOT NULL,
    PRIMARY KEY (loadout_id, skill_id));
CREATE TABLE targets (id TEXT PRIMARY KEY NOT NULL, agent_id TEXT NOT NULL, name TEXT NOT NULL, scope TEXT NOT NULL,
    path TEXT NOT NULL, project_root TEXT, deploy_strategy TEXT NOT NULL, created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL);
CREATE TABLE deployments (id TEXT PRIMARY KEY NOT NULL,
    target_id TEXT NOT NULL REFERENCES targets(id) ON DELETE CASCADE, agent_id TEXT NOT NULL,
    subject_id TEXT NOT NULL, subject_kind TEXT NOT NULL, mode TEXT NOT NULL, status TEXT NOT NULL,
    message TEXT NOT NULL, created_at TEXT NOT NULL);
CREATE TABLE deployment_items (id TEXT PRIMARY KEY NOT NULL,
    deployment_id TEXT NOT NULL REFERENCES deployments(id) ON DELETE CASCADE,
    target_id TEXT NOT NULL REFERENCES targets(id) ON DELETE CASCADE,
    skill_id TEXT NOT NULL REFERENCES skills(id) ON DELETE CASCADE, slug TEXT NOT NULL, source_path TEXT NOT NULL,
    target_path TEXT NOT NULL, checksum TEXT NOT NULL, action TEXT NOT NULL, backup_path TEXT,
    created_at TEXT NOT NULL);
CREATE TABLE skill_summaries (skill_id TEXT NOT NULL REFERENCES skills(id) ON DELETE CASCADE,
    locale TEXT NOT NULL, checksum TEXT NOT NULL, schema_version TEXT NOT NULL, summary_json TEXT NOT NULL,
    generated_at TEXT NOT NULL, updated_at TEXT NOT NULL, PRIMARY KEY (skill_id, locale));
CREATE TABLE skill_origins (id TEXT PRIMARY KEY NOT NULL,
    skill_id TEXT NOT NULL REFERENCES skills(id) ON DELETE CASCADE, source_id TEXT NOT NULL,
    remote_id TEXT NOT NULL, owner TEXT NOT NULL, slug TEXT NOT NULL, canonical_url TEXT NOT NULL, version TEXT,
    installed_hash TEXT NOT NULL, security_status TEXT NOT NULL, signature_status TEXT NOT NULL,
    pinned INTEGER NOT NULL DEFAULT 0, installed_at TEXT NOT NULL, checked_at TEXT NOT NULL,
    UNIQUE (source_id, remote_id));
CREATE INDEX idx_skill_origins_source_remote ON skill_origins(source_id, remote_id);
INSERT INTO schema_migrations VALUES (1, '2025-01-01T00:00:01+00:00'), (2, '2025-01-01T00:00:02+00:00'),
    (3, '2025-01-01T00:00:03+00:00'), (4, '2025-01-01T00:00:04+00:00'), (5, '2025-01-01T00:00:05+00:00'),
    (6, '2025-01-01T00:00:06+00:00');
INSERT INTO loadouts VALUES ('l1', 'Writing', 'pen', 0, '2025-01-02T00:00:00+00:00', '2025-01-02T00:00:00+00:00');
)sql";

// The first six are the columns of a version six file and the last three are what later migrations
// append. FailedMigrationIsUndoneAndRetriedWhole cuts the list after six, so that split has to
// stay where it is.
const std::vector<std::string> kLoadoutColumns{"id",         "name",       "icon",   "sort_order",
                                               "created_at", "updated_at", "source", "scenario_goal",
                                               "analysis_id"};

// GoogleTest builds a new fixture for each test, so no two tests share a folder. dir has to be
// declared before file, whose initializer reads it.
struct DbFixture : ::testing::Test {
    TempDir dir;
    fs::path file = dir.path() / "dornavelt.db";
};

using Schema = DbFixture;

// Pins the complete schema: each column with its type, nullability, default and key position, then
// the names of the tables and indexes, the version rows and the journal mode.
TEST_F(Schema, FreshFileGetsEveryTableAndVersion) {
    Connection db = open_db(file);
    ASSERT_TRUE(initialize_database(db));

    const std::optional<std::string> none;
    // Keyed by table name, so walking it gives the tables in the order schema_objects returns
    // them. In loadout_skills, for example, loadout_id has key position 1 and skill_id 2, while
    // sort_order has 0 because it is outside the key.
    const std::map<std::string, std::vector<ColumnInfo>> expected{
        {"schema_migrations", {{"version", "INTEGER", 1, none, 1}, {"applied_at", "TEXT", 1, none, 0}}},
        {"skills",
         {{"id", "TEXT", 1, none, 1}, {"slug", "TEXT", 1, none, 0}, {"name", "TEXT", 1, none, 0},
          {"description", "TEXT", 1, none, 0}, {"vault_path", "TEXT", 1, none, 0}, {"checksum", "TEXT", 1, none, 0},
          {"created_at", "TEXT", 1, none, 0}, {"updated_at", "TEXT", 1, none, 0}}},
        {"loadouts",
         {{"id", "TEXT", 1, none, 1}, {"name", "TEXT", 1, none, 0}, {"icon", "TEXT", 1, none, 0},
          {"sort_order", "INTEGER", 1, none, 0}, {"created_at", "TEXT", 1, none, 0},
          {"updated_at", "TEXT", 1, none, 0}, {"source", "TEXT", 1, "'manual'", 0},
          {"scenario_goal", "TEXT", 0, none, 0}, {"analysis_id", "TEXT", 0, none, 0}}},
        {"loadout_skills",
         {{"loadout_id", "TEXT", 1, none, 1}, {"skill_id", "TEXT", 1, none, 2}, {"sort_order", "INTEGER", 1, none, 0}}},
        {"targets",
         {{"id", "TEXT", 1, none, 1}, {"agent_id", "TEXT", 1, none, 0}, {"name", "TEXT", 1, none, 0},
          {"scope", "TEXT", 1, none, 0}, {"path", "TEXT", 1, none, 0}, {"project_root", "TEXT", 0, none, 0},
          {"deploy_strategy", "TEXT", 1, none, 0}, {"created_at", "TEXT", 1, none, 0},
          {"updated_at", "TEXT", 1, none, 0}}},
        {"deployments",
         {{"id", "TEXT", 1, none, 1}, {"target_id", "TEXT", 1, none, 0}, {"agent_id", "TEXT", 1, none, 0},
          {"subject_id", "TEXT", 1, none, 0}, {"subject_kind", "TEXT", 1, none, 0}, {"mode", "TEXT", 1, none, 0},
          {"status", "TEXT", 1, none, 0}, {"message", "TEXT", 1, none, 0}, {"created_at", "TEXT", 1, none, 0}}},
        {"deployment_items",
         {{"id", "TEXT", 1, none, 1}, {"deployment_id", "TEXT", 1, none, 0}, {"target_id", "TEXT", 1, none, 0},
          {"skill_id", "TEXT", 1, none, 0}, {"slug", "TEXT", 1, none, 0}, {"source_path", "TEXT", 1, none, 0},
          {"target_path", "TEXT", 1, none, 0}, {"checksum", "TEXT", 1, none, 0}, {"action", "TEXT", 1, none, 0},
          {"backup_path", "TEXT", 0, none, 0}, {"created_at", "TEXT", 1, none, 0}}},
        {"skill_summaries",
         {{"skill_id", "TEXT", 1, none, 1}, {"locale", "TEXT", 1, none, 2}, {"checksum", "TEXT", 1, none, 0},
          {"schema_version", "TEXT", 1, none, 0}, {"summary_json", "TEXT", 1, none, 0},
          {"generated_at", "TEXT", 1, none, 0}, {"updated_at", "TEXT", 1, none, 0}}},
        {"skill_origins",
         {{"id", "TEXT", 1, none, 1}, {"skill_id", "TEXT", 1, none, 0}, {"source_id", "TEXT", 1, none, 0},
          {"remote_id", "TEXT", 1, none, 0}, {"owner", "TEXT", 1, none, 0}, {"slug", "TEXT", 1, none, 0},
          {"canonical_url", "TEXT", 1, none, 0}, {"version", "TEXT", 0, none, 0},
          {"installed_hash", "TEXT", 1, none, 0}, {"security_status", "TEXT", 1, none, 0},
          {"signature_status", "TEXT", 1, none, 0}, {"pinned", "INTEGER", 1, "0", 0},
          {"installed_at", "TEXT", 1, none, 0}, {"checked_at", "TEXT", 1, none, 0}}},
        {"skill_analysis_snapshots",
         {{"id", "TEXT", 1, none, 1}, {"locale", "TEXT", 1, none, 0}, {"taxonomy_version", "INTEGER", 1, none, 0},
          {"analysis_json", "TEXT", 1, none, 0}, {"accepted_at", "TEXT", 1, none, 0},
          {"created_at", "TEXT", 1, none, 0}}},
        {"loadout_organization_state",
         {{"locale", "TEXT", 1, none, 1}, {"skill_snapshot_json", "TEXT", 1, none, 0},
          {"loadout_fingerprint", "TEXT", 1, none, 0}, {"organized_at", "TEXT", 1, none, 0},
          {"loadout_snapshot_json", "TEXT", 1, "''", 0}}},
        {"work_records",
         {{"id", "TEXT", 1, none, 1}, {"kind", "TEXT", 1, none, 0}, {"scope", "TEXT", 1, none, 0},
          {"payload_json", "TEXT", 1, none, 0}, {"created_at", "TEXT", 1, none, 0}}},
        {"placement_proofs",
         {{"target_id", "TEXT", 1, none, 1}, {"slug", "TEXT", 1, none, 2}, {"link_text", "TEXT", 0, none, 0},
          {"device", "INTEGER", 1, none, 0}, {"inode", "INTEGER", 1, none, 0}, {"birth_ns", "INTEGER", 0, none, 0}}},
    };
    std::vector<std::string> tables;
    // Comparing table by table finds a wrong column. The list of names gathered on the way is then
    // compared with the catalog, which also finds a table that the map does not mention.
    for (const auto& [table, columns] : expected) {
        tables.push_back(table);
        EXPECT_EQ(table_info(db, table), columns) << table;
    }
    EXPECT_EQ(schema_objects(db, "table"), tables);
    EXPECT_EQ(schema_objects(db, "index"),
              (std::vector<std::string>{"idx_deployment_items_backups", "idx_deployment_items_deployment",
                                        "idx_loadout_skills_order",
                                        "idx_skill_analysis_snapshots_locale_version",
                                        "idx_skill_origins_source_remote", "idx_skills_checksum",
                                        "idx_skills_lower_name", "idx_work_records_kind_scope"}));

    EXPECT_EQ(version_numbers(db), kAllVersions);
    // The fraction of a second is optional, but the offset must be written as +00:00; a time
    // ending in Z does not match.
    const std::regex rfc3339(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00)");
    for (const auto& [version, applied_at] : versions(db)) EXPECT_TRUE(std::regex_match(applied_at, rfc3339)) << version;

    auto mode = query_row(db, "PRAGMA journal_mode", [](const Statement& s) { return s.column_text(0); });
    EXPECT_EQ(mode.value_or(""), "wal");
}

// Starting twice on one file must keep both the version rows and the user's rows. The times are
// compared along with the numbers, so a migration that ran again and stamped its row anew would be
// noticed.
TEST_F(Schema, SecondStartChangesNothing) {
    std::map<int64_t, std::string> first;
    {
        Connection db = open_db(file);
        ASSERT_TRUE(initialize_database(db));
        exec(db, "INSERT INTO skills VALUES ('s1', 'a', 'A', '', '/v/a', 'c', 't', 't')");
        first = versions(db);
    }
    // The block above has closed the first connection, so this one sees only what reached the
    // file.
    Connection db = open_db(file);
    ASSERT_TRUE(initialize_database(db));
    EXPECT_EQ(versions(db), first);
    EXPECT_EQ(count_rows(db, "skills"), 1);
}

// Starts from the tables of version six with one loadout in them and expects the remaining
// migrations to run around that row without losing it.
TEST_F(Schema, UpgradesAVersionSixFile) {
    {
        Connection old = open_db(file);
        exec(old, kVersionSixFile);
    }
    Connection db = open_db(file);
    ASSERT_TRUE(initialize_database(db));

    const auto after = versions(db);
    std::vector<int64_t> numbers;
    for (const auto& [version, applied_at] : after) numbers.push_back(version);
    EXPECT_EQ(numbers, kAllVersions);
    // The old row keeps the time it came with, while version 7 was absent from the old file and so
    // carries the time of this run.
    EXPECT_EQ(after.at(6), "2025-01-01T00:00:06+00:00");
    EXPECT_NE(after.at(7), "2025-01-01T00:00:06+00:00");

    EXPECT_EQ(column_names(db, "loadouts"), kLoadoutColumns);
    // The outer layer of column_optional_text is the result of the read and the inner one is the
    // nullable value, so SQL NULL is printed as "null". The loadout that was there before the
    // upgrade must show the default 'manual' for source and NULL for the two nullable columns.
    auto row = query_row(db, "SELECT name, source, scenario_goal, analysis_id FROM loadouts", [](const Statement& s) {
        return Result<std::string>(*s.column_text(0) + "|" + *s.column_text(1) + "|" +
                                   s.column_optional_text(2)->value_or("null") + "|" +
                                   s.column_optional_text(3)->value_or("null"));
    });
    EXPECT_EQ(row.value_or(""), "Writing|manual|null|null");
    // Five is also the number of columns this table has in a fresh file.
    EXPECT_EQ(column_names(db, "loadout_organization_state").size(), 5u);
}

// A column already present without its version row: the migration fails as a whole, the later ones wait, and once
// the cause is gone the next start applies it completely.
TEST_F(Schema, FailedMigrationIsUndoneAndRetriedWhole) {
    // The columns are appended in the order source, scenario_goal, analysis_id. A clash on source
    // stops the migration at the first of them, while a clash on analysis_id stops it after two
    // were added, so the second case shows that finished steps are undone as well.
    for (const std::string column : {"source", "analysis_id"}) {
        SCOPED_TRACE(column);
        // The fixture's file would still be migrated from the first round, so each column gets a
        // new folder.
        TempDir case_dir;
        const fs::path case_file = case_dir.path() / "dornavelt.db";
        Connection db = open_db(case_file);
        exec(db, kVersionSixFile);
        exec(db, "ALTER TABLE loadouts ADD COLUMN " + column + " TEXT");

        auto failed = initialize_database(db);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().kind(), AppError::Kind::Database);
        EXPECT_EQ(failed.error().display(), "Database error: duplicate column name: " + column);
        // No row for version 7 may remain, or the next start would skip a migration that never
        // took effect.
        EXPECT_EQ(version_numbers(db), (std::vector<int64_t>{1, 2, 3, 4, 5, 6}));
        // Expects the six old columns plus the one the test added by hand. With analysis_id in the
        // way, source and scenario_goal must be gone again.
        std::vector<std::string> untouched(kLoadoutColumns.begin(), kLoadoutColumns.begin() + 6);
        untouched.push_back(column);
        EXPECT_EQ(column_names(db, "loadouts"), untouched);
        // The table belongs to the part that has not run, and table_info gives an empty list for a
        // missing table.
        EXPECT_TRUE(table_info(db, "skill_analysis_snapshots").empty());

        // Dropping the extra column removes the cause, and it also lets the migration append all
        // three in their usual order, which the comparison of column names below depends on.
        exec(db, "ALTER TABLE loadouts DROP COLUMN " + column);
        ASSERT_TRUE(initialize_database(db));
        EXPECT_EQ(version_numbers(db), kAllVersions);
        EXPECT_EQ(column_names(db, "loadouts"), kLoadoutColumns);
    }
}

// Puts exactly one row in each table it fills, so a count of 1 or 0 tells whether that row
// survived. Parents are inserted before the rows that refer to them, since a foreign key is
// checked at each statement. The loadouts and skill_origins inserts name their columns and leave
// source and pinned to the defaults.
constexpr std::string_view kLinkedRows = R"sql(
INSERT INTO skills VALUES ('s1', 'a', 'A', '', '/v/a', 'c', 't', 't');
INSERT INTO loadouts (id, name, icon, sort_order, created_at, updated_at) VALUES ('l1', 'L', 'i', 0, 't', 't');
INSERT INTO loadout_skills VALUES ('l1', 's1', 0);
INSERT INTO targets VALUES ('t1', 'claude', 'T', 'global', '/t', NULL, 'symlink', 't', 't');
INSERT INTO deployments VALUES ('d1', 't1', 'claude', 's1', 'skill', 'skill', 'success', '', 't');
INSERT INTO deployment_items VALUES ('i1', 'd1', 't1', 's1', 'a', '/v/a', '/t/a', 'c', 'symlinked', NULL, 't');
INSERT INTO skill_summaries VALUES ('s1', 'en-US', 'c', 'v', '{}', 't', 't');
INSERT INTO skill_origins (id, skill_id, source_id, remote_id, owner, slug, canonical_url, version, installed_hash,
    security_status, signature_status, installed_at, checked_at)
    VALUES ('o1', 's1', 'src', 'r', 'o', 'a', 'u', NULL, 'h', 'ok', 'ok', 't', 't');
)sql";

// SQLite does not enforce foreign keys by default; a connection has to turn them on. The cascades
// therefore test the setup of the connection as much as the table definitions.
TEST_F(Schema, DeletesCascadeThroughForeignKeys) {
    struct Case {
        std::string_view deletion;
        std::vector<std::string> emptied;
        std::vector<std::string> kept;
    };
    // Deleting the skill leaves the deployment although its subject_id is 's1', because that
    // column is plain text and no reference. Deleting the target removes the deployment item by
    // two routes, its own target_id and the deployment it belongs to.
    const Case cases[] = {
        {"DELETE FROM skills",
         {"loadout_skills", "deployment_items", "skill_summaries", "skill_origins"},
         {"loadouts", "deployments", "targets"}},
        {"DELETE FROM loadouts", {"loadout_skills"}, {"skills", "deployment_items"}},
        {"DELETE FROM targets", {"deployments", "deployment_items"}, {"skills", "loadout_skills"}},
        {"DELETE FROM deployments", {"deployment_items"}, {"targets", "skill_origins"}},
    };
    // Each deletion needs all the linked rows in place, so the database is built anew for every
    // case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deletion);
        TempDir case_dir;
        Connection db = open_db(case_dir.path() / "dornavelt.db");
        ASSERT_TRUE(initialize_database(db));
        exec(db, kLinkedRows);
        exec(db, c.deletion);
        for (const auto& table : c.emptied) EXPECT_EQ(count_rows(db, table), 0) << table;
        for (const auto& table : c.kept) EXPECT_EQ(count_rows(db, table), 1) << table;
    }
}

// Each insert breaks one rule only, so the message shows which constraint refused it. The second
// skill has a new id but the slug 'a' that is taken, and the second origin has a new id but the
// pair 'src' and 'r' that is taken.
TEST_F(Schema, ConstraintsRefuseBadRows) {
    Connection db = open_db(file);
    ASSERT_TRUE(initialize_database(db));
    exec(db, kLinkedRows);
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"INSERT INTO loadout_skills VALUES ('l1', 'missing', 1)", "Database error: FOREIGN KEY constraint failed"},
        {"INSERT INTO skills VALUES ('s2', 'a', 'B', '', '/v/b', 'c', 't', 't')",
         "Database error: UNIQUE constraint failed: skills.slug"},
        {"INSERT INTO skill_origins (id, skill_id, source_id, remote_id, owner, slug, canonical_url, installed_hash, "
         "security_status, signature_status, installed_at, checked_at) "
         "VALUES ('o2', 's1', 'src', 'r', 'o', 'a', 'u', 'h', 'ok', 'ok', 't', 't')",
         "Database error: UNIQUE constraint failed: skill_origins.source_id, skill_origins.remote_id"},
    };
    for (const auto& [sql, message] : cases) {
        // Goes through execute and not the exec helper, because exec would count the expected
        // refusal as a failure of the test.
        auto refused = execute(db, sql);
        ASSERT_FALSE(refused) << sql;
        EXPECT_EQ(refused.error().display(), message);
    }
}

// Follows values through the wrapper in both directions, then looks at its error texts, at
// rollback and commit, and at statements it will not prepare.
TEST_F(DbFixture, WrapperBindsReadsAndRollsBack) {
    Connection db = open_db(file);
    exec(db, "CREATE TABLE t (a TEXT, b INTEGER, c REAL)");
    // The text holds a two-byte UTF-8 character, to show that bytes outside ASCII come back
    // unchanged, and nullptr is stored as SQL NULL.
    ASSERT_TRUE(execute(db, "INSERT INTO t VALUES (?1, ?2, ?3)", "x\xc3\xa9", int64_t{-5}, nullptr));
    // An empty optional is stored as NULL too. Ordered by b, the row with -5 comes first and this
    // one with 7 second.
    ASSERT_TRUE(execute(db, "INSERT INTO t VALUES (?1, ?2, 2.5)", std::optional<std::string>(), 7));

    auto stmt = db.prepare("SELECT a, b, c FROM t ORDER BY b");
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(stmt->step().value_or(false));
    EXPECT_EQ(stmt->column_text(0).value_or(""), "x\xc3\xa9");
    EXPECT_EQ(stmt->column_int64(1).value_or(0), -5);
    // The fallback "?" differs from nullopt, so a failed read cannot pass for the NULL that is
    // expected here.
    EXPECT_EQ(stmt->column_optional_text(2).value_or("?"), std::nullopt);
    // SQLite itself would turn the integer into text on request. The wrapper refuses instead, and
    // names the column by index and by name.
    auto mismatch = stmt->column_text(1);
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error().display(), "Database error: Invalid column type Integer at index: 1, name: b");
    ASSERT_TRUE(stmt->step().value_or(false));
    EXPECT_FALSE(stmt->column_text(0));  // NULL is not a text
    // The fallback is true so that a failed step does not look like the end of the rows.
    EXPECT_EQ(stmt->step().value_or(true), false);

    // query_row treats a missing row as an error, while query_optional below succeeds with an
    // empty value. A caller picks between them by whether the row has to exist.
    auto none = query_row(db, "SELECT a FROM t WHERE b = ?1", [](const Statement& s) { return s.column_text(0); }, 99);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().display(), "Database error: Query returned no rows");
    auto missing = query_optional(db, "SELECT a FROM t WHERE b = 99", [](const Statement& s) { return s.column_text(0); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, std::nullopt);

    {
        // tx goes out of scope without a commit, so the deletion is rolled back and both rows are
        // still counted below.
        auto tx = Transaction::begin(db, Transaction::Behavior::Immediate);
        ASSERT_TRUE(tx);
        exec(db, "DELETE FROM t");
    }  // dropped without commit
    EXPECT_EQ(count_rows(db, "t"), 2);
    {
        auto tx = Transaction::begin(db);
        ASSERT_TRUE(tx);
        exec(db, "DELETE FROM t WHERE b = 7");
        // This time the deletion of the row with 7 stays, which leaves only the row with -5.
        ASSERT_TRUE(tx->commit());
    }
    EXPECT_EQ(count_rows(db, "t"), 1);

    auto bad = db.prepare("SELEC 1");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().display(), "Database error: near \"SELEC\": syntax error");
    // One call prepares one statement. Text with a second statement after it is refused, so that
    // the rest is not silently dropped.
    EXPECT_FALSE(db.prepare("SELECT 1; SELECT 2"));
}

// A record outlives the connection that wrote it, so that the next start finds what a killed one began.
TEST_F(DbFixture, WorkRecordsSurviveReopenAndFilterByKindAndScope) {
    {
        Connection db = open_db(file);
        ASSERT_TRUE(initialize_database(db));
        ASSERT_TRUE(insert_work_record(db, {"w1", "move", "t1", R"({"phase":"copying"})", "2026-01-01T00:00:01+00:00"}));
        ASSERT_TRUE(insert_work_record(db, {"w2", "move", "t2", "{}", "2026-01-01T00:00:02+00:00"}));
        ASSERT_TRUE(insert_work_record(db, {"w3", "stage", "t1", "{}", "2026-01-01T00:00:03+00:00"}));
        // The id w3 is already stored, so the same record is refused and does not replace the
        // first.
        ASSERT_FALSE(insert_work_record(db, {"w3", "stage", "t1", "{}", "2026-01-01T00:00:03+00:00"}));
        // Changes the payload of w1 before the connection closes. After the reopening the test
        // expects "copied" and not the "copying" it was inserted with.
        ASSERT_TRUE(update_work_payload(db, "w1", R"({"phase":"copied"})"));
    }
    Connection db = open_db(file);
    ASSERT_TRUE(initialize_database(db));
    // Reduces a listing to its ids. A scope of nullopt lists the kind across all scopes, while a
    // given scope has to match along with the kind: "move" gives w1 and w2, and "move" with "t1"
    // gives w1 alone.
    auto ids = [&](std::string_view kind, std::optional<std::string_view> scope) {
        auto records = list_work_records(db, kind, scope);
        EXPECT_TRUE(records);
        std::vector<std::string> found;
        for (const auto& record : records.value_or(std::vector<WorkRecord>{})) found.push_back(record.id);
        return found;
    };
    EXPECT_EQ(ids("move", std::nullopt), (std::vector<std::string>{"w1", "w2"}));
    EXPECT_EQ(ids("move", "t1"), (std::vector<std::string>{"w1"}));
    EXPECT_EQ(ids("stage", "t2"), (std::vector<std::string>{}));
    EXPECT_EQ(list_work_records(db, "move", "t1").value().at(0).payload_json, R"({"phase":"copied"})");
    ASSERT_TRUE(delete_work_record(db, "w1"));
    EXPECT_EQ(ids("move", std::nullopt), (std::vector<std::string>{"w2"}));
}


// A payload kind of the tests' own: the typed calls serve every kind alike.
struct ProbePayload {
    std::string name;
    int64_t phase = 0;
};
// Ties each JSON key to the member that holds it. The pointer parameter has no name and is never
// read; its type alone selects this overload, and the same holds for the functions below.
template <class F>
constexpr void describe(ProbePayload*, F&& field) {
    field("name", &ProbePayload::name);
    field("phase", &ProbePayload::phase);
}
constexpr std::string_view record_name(ProbePayload*) { return "ProbePayload"; }
// Both keys have to be present in a stored payload.
constexpr auto required_keys(ProbePayload*) { return strict_json::every_key<ProbePayload>(); }
// The kind under which these records are stored, which is why the test can also list them untyped
// as "probe".
constexpr std::string_view work_kind(ProbePayload*) { return "probe"; }

// Written, advanced, read and settled through one set of calls; a record that does not read, or that its kind
// refuses, is said on standard error and stays exactly as it was, for nothing acts on it.
TEST_F(DbFixture, TypedRecordsLiveOnceAndUnreadableOnesAreReportedAndKept) {
    Connection db = open_db(file);
    ASSERT_TRUE(initialize_database(db));
    const auto first = write_record(db, "t1", ProbePayload{"first", 1});
    const auto refused = write_record(db, "t1", ProbePayload{"refused", 1});
    const auto other_scope = write_record(db, "t2", ProbePayload{"elsewhere", 1});
    const auto broken = write_record(db, "t1", ProbePayload{"broken", 1});
    // The ids are dereferenced from here on, so all four writes must have succeeded first.
    ASSERT_TRUE(first && refused && other_scope && broken);
    ASSERT_TRUE(advance_record(db, *first, ProbePayload{"first", 2}));
    // Writes the payload as raw text, past the typed calls, because ProbePayload itself could not
    // hold a phase that is the string "two".
    ASSERT_TRUE(update_work_payload(db, *broken, R"({"name":"broken","phase":"two"})"));

    ::testing::internal::CaptureStderr();
    // The callback sees a record once its payload has been read and either hands it back or
    // returns an error that becomes the reported reason. The return type is spelled out because
    // the two branches return different types.
    auto read = read_records<ProbePayload>(db, "t1", [](Recorded<ProbePayload>&& r) -> Result<Recorded<ProbePayload>> {
        if (r.payload.name == "refused") return fail(AppError::invalid_input("it names places not its own"));
        return std::move(r);
    });
    // Ends the capture before the first assertion that could leave the test, since otherwise it
    // would stay on for the tests that follow.
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(read) << read.error().display();
    // Of the three records in t1 one is refused by the callback and one does not parse, so only
    // the first is returned, with the phase 2 it was advanced to.
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ((*read)[0].id, *first);
    EXPECT_EQ((*read)[0].scope, "t1");
    EXPECT_EQ((*read)[0].payload.phase, 2);
    EXPECT_NE(said.find("Dornavelt left a recorded probe of t1 alone: Invalid input: it names places not its own\n"),
              std::string::npos) << said;
    // Only the beginning of the reason is compared, as the rest of the line is the JSON reader's
    // own wording.
    EXPECT_NE(said.find("Dornavelt left a recorded probe of t1 alone: Invalid input: invalid type"), std::string::npos)
        << said;
    // All three are still stored, and the broken payload is the same text as before the read.
    EXPECT_EQ(list_work_records(db, "probe", "t1").value().size(), 3u);
    EXPECT_EQ(list_work_records(db, "probe", "t1").value().back().payload_json, R"({"name":"broken","phase":"two"})");

    ASSERT_TRUE(settle_record(db, *first));
    // Settling the whole scope also removes the two records that reading had left alone.
    ASSERT_TRUE(settle_records<ProbePayload>(db, "t1"));
    EXPECT_TRUE(list_work_records(db, "probe", "t1").value().empty());
    // Without a callback or a scope every readable record of the kind is returned, and the one in
    // t2 is all that is left.
    EXPECT_EQ(read_records<ProbePayload>(db, std::nullopt).value().size(), 1u);
}

}  // namespace
}  // namespace dornavelt::services::database
