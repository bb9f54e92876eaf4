/*
 * Checks how a staged market skill is installed into the Vault and recorded in the database, and
 * that a failed install leaves neither rows nor folders behind. The install tests share a fixture
 * that stages a skill folder, passes it with a listing to install_market_candidate, then compares
 * the result with the Vault directory and the skills and skill_origins tables. The last test works
 * below that level, on a bare transaction whose COMMIT fails. Database guards are released before
 * a call that takes the same lock.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <thread>

#include "app_fixture.hpp"
#include "services/checksum/checksum.hpp"
#include "services/database/origins.hpp"
#include "services/database/skills.hpp"
#include "services/market/install.hpp"
#include "skill_fixture.hpp"

namespace dornavelt {
namespace {

namespace fs = std::filesystem;
namespace database = services::database;
using testing::make_skill;
using testing::TestApp;

// The slug feeds remote_id, name and canonical_url, so "pdf-kit" gives the remote id
// "acme/pdf-kit". Two calls with one slug therefore describe the same listing.
MarketSkillDetail clawhub_detail(const std::string& slug) {
    MarketSkillDetail detail;
    detail.skill.source = "clawhub";
    detail.skill.owner = "acme";
    detail.skill.slug = slug;
    detail.skill.remote_id = "acme/" + slug;
    detail.skill.name = slug;
    detail.skill.canonical_url = "https://registry.test/acme/skills/" + slug;
    detail.skill.security_status = "clean";
    detail.skill.local_status = "available";
    return detail;
}

class InstallCandidate : public ::testing::Test {
protected:
    database::Connection& db() { return *db_guard(); }
    // Moving the guard out of the lock's result keeps the database locked for as long as the
    // caller holds the returned value.
    PoisonMutex<database::Connection>::Guard db_guard() { return std::move(*app_.state().db.lock()); }

    // A query that yields no value becomes -1, which no COUNT(*) can equal, so a failed query is
    // never taken for an empty table.
    int64_t count(std::string_view sql) {
        auto guard = db_guard();
        return database::query_row(*guard, sql, [](const database::Statement& s) { return s.column_int64(0); })
            .value_or(-1);
    }
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    // Whatever lies in the Vault is listed, which lets a leftover from a failed copy show up.
    std::vector<std::string> vault_entries() {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(app_.state().vault_dir)) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path staged(const std::string& folder, const std::string& name) {
        return make_skill(app_.dir() / "staged" / folder, name);
    }
    std::expected<MarketInstallResult, std::string> install(const fs::path& root, const MarketSkillDetail& detail,
                                                            std::optional<std::string> version) {
        AppState& state = app_.state();
        return services::market::install_market_candidate({state.db, state.http_client, state.vault_dir}, root,
                                                          detail, std::move(version));
    }

    // GoogleTest builds the fixture anew for each test, so rows and Vault folders of one test do
    // not reach the next.
    TestApp app_;
};

// Folder "my-skill", listing "pdf-kit" and skill name "PDF Tools" all differ, so the test can tell
// which one each stored value was taken from.
TEST_F(InstallCandidate, ANewSkillGoesIntoTheVaultWithItsOrigin) {
    const fs::path root = staged("pkg/my-skill", "PDF Tools");
    auto result = install(root, clawhub_detail("pdf-kit"), "1.2.0");
    ASSERT_TRUE(result) << result.error();
    EXPECT_FALSE(result->already_installed);
    // Named by its SKILL.md, not by its folder or the listing.
    EXPECT_EQ(result->skill.slug, "pdf-tools");
    EXPECT_EQ(vault_entries(), std::vector<std::string>{"pdf-tools"});
    // The staged folder is hashed after the install, so it must still exist and hash the same as
    // what was recorded.
    EXPECT_EQ(result->skill.checksum, services::checksum::directory_checksum(root).value());

    auto stored = database::find_skill_origin(db(), "clawhub", "acme/pdf-kit");
    // The outer check covers the query itself, the inner one whether a row was found.
    ASSERT_TRUE(stored && *stored);
    const SkillOrigin& origin = **stored;
    EXPECT_EQ(origin.id, result->origin.id);
    EXPECT_EQ(origin.skill_id, result->skill.id);
    EXPECT_EQ(origin.owner, "acme");
    EXPECT_EQ(origin.slug, "pdf-kit");
    EXPECT_EQ(origin.canonical_url, "https://registry.test/acme/skills/pdf-kit");
    EXPECT_EQ(origin.version, "1.2.0");
    EXPECT_EQ(origin.installed_hash, result->skill.checksum);
    EXPECT_EQ(origin.security_status, "clean");
    EXPECT_EQ(origin.signature_status, "unavailable");
    EXPECT_FALSE(origin.pinned);
    EXPECT_EQ(origin.checked_at, origin.installed_at);
    auto skill = database::find_skill_by_field(db(), database::SkillLookupField::Id, result->skill.id);
    ASSERT_TRUE(skill && *skill);
    EXPECT_EQ((*skill)->vault_path, (app_.state().vault_dir / "pdf-tools").string());
}

// Equal content is recognised although it is staged in another folder and offered by another
// listing: the skill row is reused and just an origin is added.
TEST_F(InstallCandidate, TheSameContentGetsAnotherOriginAndNoCopy) {
    auto first = install(staged("one", "Shared"), clawhub_detail("shared"), "1");
    ASSERT_TRUE(first) << first.error();
    MarketSkillDetail other = clawhub_detail("shared-mirror");
    // Origins are unique by source and remote id together, so this listing may point at a skill
    // that already has an origin.
    other.skill.source = "skills-sh";
    other.skill.remote_id = "mirror/skills/shared";
    auto second = install(staged("two", "Shared"), other, std::nullopt);
    ASSERT_TRUE(second) << second.error();
    EXPECT_TRUE(second->already_installed);
    EXPECT_EQ(second->skill.id, first->skill.id);
    EXPECT_EQ(second->origin.skill_id, first->skill.id);
    EXPECT_EQ(second->origin.version, std::nullopt);
    EXPECT_EQ(vault_entries(), std::vector<std::string>{"shared"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM skill_origins"), 2);

    // The same listing again fails on its recorded origin and changes nothing.
    auto again = install(staged("three", "Shared"), other, std::nullopt);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(),
              "Database error: UNIQUE constraint failed: skill_origins.source_id, skill_origins.remote_id");
    EXPECT_EQ(count("SELECT COUNT(*) FROM skill_origins"), 2);
}

// The second skill is called "Something Else", so its own name would not collide. The refusal
// comes from the listing's slug "taken", which the skill from the first install already holds.
TEST_F(InstallCandidate, AListingWhoseNameIsTakenChangesNothing) {
    ASSERT_TRUE(install(staged("one", "Taken"), clawhub_detail("taken"), "1"));
    auto other = install(staged("two", "Something Else"), clawhub_detail("taken"), "2");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(),
              "A different skill already uses the name 'taken'. Review the existing skill before adding this one.");
    EXPECT_EQ(vault_entries(), std::vector<std::string>{"taken"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM skills"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM skill_origins"), 1);
}

TEST_F(InstallCandidate, AFailedTransactionTakesBackTheCopyAndTheRows) {
    // A row holds the slug the import derives while its Vault folder is missing, so the copy succeeds and the skill
    // INSERT fails.
    {
        // The guard ends with this block because the install below needs the database lock itself.
        auto guard = db_guard();
        ASSERT_TRUE(guard->execute_batch(
            "INSERT INTO skills (id, slug, name, description, vault_path, checksum, created_at, updated_at) "
            "VALUES ('old', 'derived', 'Derived', '', '/nowhere', 'c0', 't', 't')"));
    }
    auto result = install(staged("pkg", "Derived"), clawhub_detail("listed"), "1");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Database error: UNIQUE constraint failed: skills.slug");
    EXPECT_TRUE(vault_entries().empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM skills"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM skill_origins"), 0);
    // A nonzero value means that no transaction is open. One left open would take in later writes
    // without committing them.
    EXPECT_NE(sqlite3_get_autocommit(db_guard()->handle()), 0);
}

// The winner is not fixed, so the test counts one success and one set of rows instead of naming a
// thread.
TEST_F(InstallCandidate, TwoInstallsOfOneListingAtOnceMakeOneSkill) {
    const fs::path roots[] = {staged("a", "Racer"), staged("b", "Racer")};
    // Both slots exist before the threads start, so each thread writes its own element and the
    // vector never reallocates.
    std::vector<std::expected<MarketInstallResult, std::string>> results(2, std::unexpected(std::string("not run")));
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&, i] {
            results[i] = install(roots[i], clawhub_detail("racer"), "1");
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::count_if(results.begin(), results.end(), [](const auto& r) { return r.has_value(); }), 1);
    EXPECT_EQ(vault_entries(), std::vector<std::string>{"racer"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM skills"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM skill_origins"), 1);
}

TEST(TransactionGuard, AFailedCommitIsRolledBackSoLaterWritesLast) {
    TestApp app;
    {
        auto guard = app.state().db.lock();
        ASSERT_TRUE(guard);
        database::Connection& db = **guard;
        // Declared after the guard, the transaction is destroyed first, so its rollback runs while
        // the lock is still held.
        auto transaction = database::Transaction::begin(db, database::Transaction::Behavior::Immediate);
        ASSERT_TRUE(transaction);
        // Moves the foreign key check from the INSERT to COMMIT, so the orphan row goes in and the
        // commit is what fails. SQLite switches this off at every COMMIT or ROLLBACK, so it has to
        // follow begin.
        ASSERT_TRUE(db.execute_batch("PRAGMA defer_foreign_keys = ON"));
        SkillOrigin orphan{"o1", "no-such-skill", "clawhub", "a/b", "a", "b", "u", std::nullopt, "h", "clean",
                           "unavailable", false, "t", "t"};
        ASSERT_TRUE(database::insert_skill_origin(db, orphan));
        auto committed = transaction->commit();
        ASSERT_FALSE(committed);
        EXPECT_EQ(committed.error().display(), "Database error: FOREIGN KEY constraint failed");
        // SQLite keeps the transaction open when a deferred foreign key makes COMMIT fail. The
        // guard's destructor has to end it, which the next block confirms.
        EXPECT_EQ(sqlite3_get_autocommit(db.handle()), 0);
    }
    {
        auto guard = app.state().db.lock();
        EXPECT_NE(sqlite3_get_autocommit((**guard).handle()), 0);
    }
    auto created = app.call("create_loadout", R"({"request": {"name": "Kept", "skillIds": []}})");
    ASSERT_TRUE(created) << created.error();

    // Another connection, as after a restart, sees the loadout and not the orphan.
    auto other = database::Connection::open(app.state().db_file);
    ASSERT_TRUE(other);
    const auto count = [&](std::string_view sql) {
        return database::query_row(*other, sql, [](const database::Statement& s) { return s.column_int64(0); })
            .value_or(-1);
    };
    EXPECT_EQ(count("SELECT COUNT(*) FROM loadouts WHERE name = 'Kept'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM skill_origins"), 0);
}

}  // namespace
}  // namespace dornavelt
