/*
 * Runs the loadout commands end to end: JSON arguments go in through the app fixture, and the JSON
 * reply or the exact error text comes back to be compared. The fixture first stores six skills,
 * then each test builds its loadouts with commands and uses raw SQL for states that the commands
 * would not produce on demand, such as position gaps, planted timestamps and triggers that refuse
 * a write. Most checks look at member order, stored positions and whether a refused command left
 * rows behind. One test forks a second process and kills it in mid-write to check that the
 * database recovers.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_fixture.hpp"
#include "commands/db_lock.hpp"
#include "commands/loadouts.hpp"
#include "services/database/skills.hpp"
#include "services/loadouts/organization.hpp"

namespace dornavelt {
namespace {

using nlohmann::json;
using testing::TestApp;

// Tests start from six skills and no loadouts, so the first loadout a test creates gets position 0
// and expected counts can be written as plain numbers.
class LoadoutCommands : public ::testing::Test {
protected:
    // Skills s1 … s6 named "Skill 1" … "Skill 6".
    void SetUp() override {
        // The guard lives until SetUp returns, so it is released before a test body runs its first
        // command.
        auto db = commands::lock_db(app.state());
        ASSERT_TRUE(db);
        for (int i = 1; i <= 6; ++i) {
            SkillRecord s;
            s.id = "s" + std::to_string(i);
            s.slug = "skill-" + std::to_string(i);
            s.name = "Skill " + std::to_string(i);
            s.vault_path = (app.dir() / "none").string();
            // A fatal failure here leaves SetUp early, and GoogleTest then skips the test body
            // instead of running it with too few skills.
            ASSERT_TRUE(services::database::insert_skill(**db, s));
        }
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a
    // failure the test goes on with a null JSON value, but it is already marked as failed.
    json ok(std::string_view command, const json& args) {
        auto reply = app.call(command, args.dump());
        // The streamed operands are evaluated only when the expectation fails, so the error is
        // read only from a reply that has one.
        EXPECT_TRUE(reply) << command << " " << args.dump() << ": " << reply.error();
        return reply ? json::parse(*reply) : json();
    }
    // The mirror of ok(): an unexpected success is reported here, and the empty text it returns
    // then also fails the caller's comparison with the expected message.
    std::string err(std::string_view command, const json& args) {
        auto reply = app.call(command, args.dump());
        EXPECT_FALSE(reply) << command << " answered " << reply.value_or("");
        return reply ? "" : reply.error();
    }
    // An empty vector still turns into a JSON array, so create("x", {}) sends the required
    // skillIds field with no members.
    json create(const std::string& name, const std::vector<std::string>& skills) {
        return ok("create_loadout", {{"request", {{"name", name}, {"skillIds", skills}}}});
    }
    // Changes the database behind the commands' back. A failed ASSERT returns from this helper
    // alone, so the calling test carries on, marked as failed.
    void sql(const std::string& statement) {
        auto db = commands::lock_db(app.state());
        ASSERT_TRUE(db);
        ASSERT_TRUE((*db)->execute_batch(statement));
    }
    // Keeps the order of the reply, so comparing the result checks the order of the members as
    // well as which ones they are.
    static std::vector<std::string> member_ids(const json& detail) {
        std::vector<std::string> ids;
        for (const auto& m : detail["skills"]) ids.push_back(m["skill"]["id"]);
        return ids;
    }
    static std::vector<int64_t> positions(const json& detail) {
        std::vector<int64_t> out;
        for (const auto& m : detail["skills"]) out.push_back(m["sort_order"]);
        return out;
    }
    // Counts through the list command rather than a query. Should that command fail, the null
    // value has size 0, and ok() has already recorded the failure.
    size_t loadout_count() { return ok("list_loadouts", json::object()).size(); }

    TestApp app;
};

// Covers what create normalises and what it refuses. The ideographic space U+3000 is trimmed like
// ASCII white space, a blank icon becomes the default one, and of s2, s1, s2 the first occurrences
// stay, giving s2 at 0 and s1 at 1.
TEST_F(LoadoutCommands, CreateTrimsAndChecksEverySkillFirst) {
    const json made = ok("create_loadout", {{"request", {{"name", " \u3000Work\t"}, {"icon", "  "},
                                                          {"skillIds", {"s2", "s1", "s2"}}}}});
    const json& loadout = made["loadout"];
    EXPECT_EQ(loadout["name"], "Work");
    EXPECT_EQ(loadout["icon"], "\U0001F3AF");
    EXPECT_EQ(loadout["sort_order"], 0);
    EXPECT_EQ(loadout["source"], "manual");
    EXPECT_EQ(loadout["scenario_goal"], nullptr);
    EXPECT_EQ(loadout["generation_id"], nullptr);
    EXPECT_EQ(loadout["skill_count"], 2);
    EXPECT_EQ(loadout["skill_names"], json({"Skill 2", "Skill 1"}));
    EXPECT_EQ(loadout["created_at"], loadout["updated_at"]);
    EXPECT_EQ(member_ids(made), (std::vector<std::string>{"s2", "s1"}));
    EXPECT_EQ(positions(made), (std::vector<int64_t>{0, 1}));
    // The reply to create must equal a fresh read in every field, so callers can use it without
    // asking for the detail again.
    EXPECT_EQ(ok("get_loadout_detail", {{"loadoutId", loadout["id"]}}), made);

    // s1 exists and comes first, yet the unknown second id refuses the whole request. The count
    // further down shows that no loadout was stored for it.
    EXPECT_EQ(err("create_loadout", {{"request", {{"name", "Next"}, {"skillIds", {"s1", "missing"}}}}}),
              "Invalid input: Skill not found: missing");
    EXPECT_EQ(err("create_loadout", {{"request", {{"name", " \n "}, {"skillIds", json::array()}}}}),
              "Invalid input: Loadout name cannot be empty");
    // A missing field is refused while the arguments are parsed, hence a message of another form
    // than the "Invalid input" ones.
    EXPECT_EQ(err("create_loadout", {{"request", {{"name", "x"}}}}),
              "invalid args `request` for command `create_loadout`: missing field `skillIds`");
    EXPECT_EQ(loadout_count(), 1u);
    // Gaps left by deleted loadouts are not filled.
    sql("UPDATE loadouts SET sort_order = 5");
    // The new position is the highest one plus one, 5 + 1 = 6. Using the number of loadouts would
    // have given 1.
    EXPECT_EQ(create("Later", {})["loadout"]["sort_order"], 6);
}

// A member row that cannot be written fails the whole loadout: neither it nor the members before it stay.
TEST_F(LoadoutCommands, ACreateThatFailsPartWayLeavesNothing) {
    // The trigger lets s1 through and refuses s2. RAISE(ABORT) undoes just the statement that
    // fired it, so the rows written before it vanish only if the command rolls back its whole
    // transaction.
    sql("CREATE TRIGGER refuse_s2 BEFORE INSERT ON loadout_skills WHEN NEW.skill_id = 's2' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_EQ(err("create_loadout", {{"request", {{"name", "Work"}, {"skillIds", {"s1", "s2"}}}}}),
              "Database error: refused");
    EXPECT_EQ(loadout_count(), 0u);
    // The s2 trigger is still in place, but a loadout of s1 alone does not meet it. This one
    // serves as the source for the duplicate below.
    const json first = create("First", {"s1"});
    sql("DROP TRIGGER refuse_s2");
    sql("CREATE TRIGGER refuse_all BEFORE INSERT ON loadout_skills BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_EQ(err("duplicate_loadout", {{"loadoutId", first["loadout"]["id"]}}), "Database error: refused");
    EXPECT_EQ(loadout_count(), 1u);
}

// An update replaces the icon even when the request has none: the rocket gives way to the default
// instead of being kept.
TEST_F(LoadoutCommands, UpdateRenamesAndResetsAMissingIcon) {
    const json made = ok("create_loadout", {{"request", {{"name", "A"}, {"icon", "🚀"}, {"skillIds", {"s1"}}}}});
    const std::string id = made["loadout"]["id"];
    // A planted value makes the rewrite visible even if create and update happen within the same
    // clock tick.
    sql("UPDATE loadouts SET updated_at = 'old'");
    const json renamed = ok("update_loadout", {{"request", {{"id", id}, {"name", " B "}}}});
    EXPECT_EQ(renamed["loadout"]["name"], "B");
    EXPECT_EQ(renamed["loadout"]["icon"], "\U0001F3AF");
    EXPECT_NE(renamed["loadout"]["updated_at"], "old");
    EXPECT_EQ(renamed["loadout"]["created_at"], made["loadout"]["created_at"]);
    EXPECT_EQ(member_ids(renamed), (std::vector<std::string>{"s1"}));

    EXPECT_EQ(err("update_loadout", {{"request", {{"id", id}, {"name", ""}}}}),
              "Invalid input: Loadout name cannot be empty");
    EXPECT_EQ(err("update_loadout", {{"request", {{"id", "nope"}, {"name", "C"}}}}),
              "Invalid input: Loadout not found: nope");
}

TEST_F(LoadoutCommands, DuplicateIsAManualCopyPlacedLast) {
    // s3 comes before s1 so that a copy sorted by id would be noticed.
    json first = ok("create_loadout", {{"request", {{"name", "Work"}, {"icon", "🧰"}, {"skillIds", {"s3", "s1"}}}}});
    // Takes position 1, so a copy placed last gets 2, while one placed right behind its original
    // would not.
    create("Other", {});
    // The copy of a generated loadout is manual and carries no goal.
    sql("UPDATE loadouts SET source = 'ai_generated', scenario_goal = 'g', analysis_id = 'r' WHERE name = 'Work'");
    const json copy = ok("duplicate_loadout", {{"loadoutId", first["loadout"]["id"]}});
    EXPECT_EQ(copy["loadout"]["name"], "Work Copy");
    EXPECT_EQ(copy["loadout"]["icon"], "🧰");
    EXPECT_EQ(copy["loadout"]["source"], "manual");
    EXPECT_EQ(copy["loadout"]["scenario_goal"], nullptr);
    EXPECT_EQ(copy["loadout"]["generation_id"], nullptr);
    EXPECT_EQ(copy["loadout"]["sort_order"], 2);
    EXPECT_NE(copy["loadout"]["id"], first["loadout"]["id"]);
    EXPECT_EQ(member_ids(copy), (std::vector<std::string>{"s3", "s1"}));
    EXPECT_EQ(ok("list_loadouts", json::object()).back()["name"], "Work Copy");
    EXPECT_EQ(ok("get_loadout_detail", {{"loadoutId", first["loadout"]["id"]}})["loadout"]["name"], "Work");
    EXPECT_EQ(err("duplicate_loadout", {{"loadoutId", "nope"}}), "Invalid input: Loadout not found: nope");
    EXPECT_EQ(loadout_count(), 3u);
}

TEST_F(LoadoutCommands, AddRemoveAndMoveMembers) {
    const std::string id = create("L", {"s1", "s2", "s3"})["loadout"]["id"];
    const json args = {{"loadoutId", id}, {"skillId", "s4"}};

    EXPECT_EQ(member_ids(ok("add_skill_to_loadout", args)), (std::vector<std::string>{"s1", "s2", "s3", "s4"}));
    sql("UPDATE loadouts SET updated_at = 'old'");
    // Adding a skill that is already a member succeeds without a second row or a new position, yet
    // still refreshes updated_at.
    const json again = ok("add_skill_to_loadout", args);
    EXPECT_EQ(positions(again), (std::vector<int64_t>{0, 1, 2, 3}));
    EXPECT_NE(again["loadout"]["updated_at"], "old");
    EXPECT_EQ(err("add_skill_to_loadout", {{"loadoutId", id}, {"skillId", "nope"}}),
              "Invalid input: Skill not found: nope");
    EXPECT_EQ(err("add_skill_to_loadout", {{"loadoutId", "nope"}, {"skillId", "s1"}}),
              "Invalid input: Loadout not found: nope");

    // Removal closes the gap: s3 goes from 2 to 1 and s4 from 3 to 2.
    const json removed = ok("remove_skill_from_loadout", {{"loadoutId", id}, {"skillId", "s2"}});
    EXPECT_EQ(member_ids(removed), (std::vector<std::string>{"s1", "s3", "s4"}));
    EXPECT_EQ(positions(removed), (std::vector<int64_t>{0, 1, 2}));
    // Removing a skill that is no longer a member is not an error and leaves the rest alone. An
    // unknown loadout is still refused.
    EXPECT_EQ(member_ids(ok("remove_skill_from_loadout", {{"loadoutId", id}, {"skillId", "s2"}})),
              (std::vector<std::string>{"s1", "s3", "s4"}));
    EXPECT_EQ(err("remove_skill_from_loadout", {{"loadoutId", "nope"}, {"skillId", "s1"}}),
              "Invalid input: Loadout not found: nope");

    auto move = [&](const char* skill, const char* direction) {
        return ok("move_loadout_skill", {{"loadoutId", id}, {"skillId", skill}, {"direction", direction}});
    };
    // Neighbours are found by comparing positions, so a gap does not matter.
    sql("UPDATE loadout_skills SET sort_order = 7 WHERE skill_id = 's4'");
    // Positions are now s1 0, s3 1, s4 7. Moving s4 up exchanges its position with that of s3, so
    // the set 0, 1, 7 stays and is not renumbered.
    const json swapped = move("s4", "up");
    EXPECT_EQ(member_ids(swapped), (std::vector<std::string>{"s1", "s4", "s3"}));
    EXPECT_EQ(positions(swapped), (std::vector<int64_t>{0, 1, 7}));
    EXPECT_EQ(member_ids(move("s1", "down")), (std::vector<std::string>{"s4", "s1", "s3"}));

    sql("UPDATE loadouts SET updated_at = 'old'");
    // The first member cannot go up nor the last one down. Both moves answer normally and, unlike
    // a repeated add, leave updated_at untouched.
    for (auto [skill, direction] : {std::pair{"s4", "up"}, std::pair{"s3", "down"}}) {
        const json unchanged = move(skill, direction);
        EXPECT_EQ(member_ids(unchanged), (std::vector<std::string>{"s4", "s1", "s3"}));
        EXPECT_EQ(unchanged["loadout"]["updated_at"], "old");
    }
    // s6 is in the library but not in this loadout, so the lookup of its member row finds nothing
    // and that database error is passed on.
    EXPECT_EQ(err("move_loadout_skill", {{"loadoutId", id}, {"skillId", "s6"}, {"direction", "up"}}),
              "Database error: Query returned no rows");
    EXPECT_EQ(err("move_loadout_skill", {{"loadoutId", id}, {"skillId", "s1"}, {"direction", "Up"}}),
              "invalid args `direction` for command `move_loadout_skill`: unknown variant `Up`, expected `up` or "
              "`down`");
}

// Killed at the third position a removal writes: the loadout is found as it was before the removal.
TEST_F(LoadoutCommands, ARemovalKilledWhileRenumberingLeavesTheLoadoutAsItWas) {
    // Removing s1 leaves five rows to renumber, so a kill at the third falls in the middle, with
    // changed rows before it and unchanged ones after it.
    const std::vector<std::string> members{"s1", "s2", "s3", "s4", "s5", "s6"};
    const std::string id = create("L", members)["loadout"]["id"];
    // Has to come before fork: the child gets only the calling thread, and a lock held by another
    // thread at that moment would stay locked there for good.
    app.stop_executor();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A process of its own on the same database, as the program would be, killed from inside SQLite.
        Executor executor;
        auto state = AppState::create(executor.parallel_helpers());
        // The child must not return into GoogleTest, so each of its paths ends in a signal.
        // SIGABRT stands for a failed setup and differs from the SIGKILL the parent waits for.
        if (!state) ::raise(SIGABRT);
        testing::RecordingAppHandle handle(**state);
        {
            // An update hook belongs to one connection, so it is set on the one the command will
            // lock. The inner block drops the guard before the command asks for it.
            auto db = commands::lock_db(**state);
            if (!db) ::raise(SIGABRT);
            // Static because the hook is a plain C function pointer, and a lambda that captures a
            // local could not be converted to one.
            static int renumbered = 0;
            sqlite3_update_hook(
                (*db)->handle(),
                [](void*, int op, const char*, const char* table, sqlite3_int64) {
                    // Deletes and writes to other tables do not count. SIGKILL cannot be caught,
                    // so no destructor or rollback runs in the child, and undoing the half-done
                    // work is left to SQLite's recovery.
                    if (op == SQLITE_UPDATE && std::strcmp(table, "loadout_skills") == 0 && ++renumbered == 3) {
                        ::kill(::getpid(), SIGKILL);
                    }
                },
                nullptr);
        }
        // Reached past this call only if fewer than three member rows were updated. The printed
        // answer then tells why the kill never came.
        const auto answer = commands::remove_skill_from_loadout(id, "s1", **state, handle);
        std::fprintf(stderr, "the removal answered (%s) before its kill\n", answer ? "ok" : answer.error().c_str());
        ::raise(SIGABRT);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A normal exit or SIGABRT fails here, so the checks below are made only after a removal that
    // was really cut short.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

    const json after = ok("get_loadout_detail", {{"loadoutId", id}});
    EXPECT_EQ(member_ids(after), members);
    EXPECT_EQ(positions(after), (std::vector<int64_t>{0, 1, 2, 3, 4, 5}));
    // And the same removal, not killed, renumbers them all.
    const json removed = ok("remove_skill_from_loadout", {{"loadoutId", id}, {"skillId", "s1"}});
    EXPECT_EQ(member_ids(removed), (std::vector<std::string>{"s2", "s3", "s4", "s5", "s6"}));
    EXPECT_EQ(positions(removed), (std::vector<int64_t>{0, 1, 2, 3, 4}));
}

TEST_F(LoadoutCommands, ListOrderAndTheFirstFourNames) {
    create("beta", {"s6", "s5", "s4", "s3", "s2", "s1"});
    create("Alpha", {});
    create("alpha", {});
    create("First", {});
    // First was created last and moves to the front by position. The other three tie at 1 and are
    // ordered by name; Alpha and alpha fold to the same text, so their mutual order is not
    // checked.
    sql("UPDATE loadouts SET sort_order = 1 WHERE name != 'First'; UPDATE loadouts SET sort_order = 0 WHERE "
        "name = 'First';");
    const json list = ok("list_loadouts", json::object());
    std::vector<std::string> names;
    for (const auto& l : list) names.push_back(l["name"]);
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0], "First");
    EXPECT_EQ(names[3], "beta");
    EXPECT_EQ(list[3]["skill_count"], 6);
    // The names stop at four while the count stays 6, and they follow member order, not the
    // alphabet.
    EXPECT_EQ(list[3]["skill_names"], json({"Skill 6", "Skill 5", "Skill 4", "Skill 3"}));
    // Only A to Z fold: "É" sorts after every ASCII letter.
    create("Épée", {});
    create("zeta", {});
    sql("UPDATE loadouts SET sort_order = 9 WHERE name IN ('Épée', 'zeta')");
    const json more = ok("list_loadouts", json::object());
    // Both share position 9, behind the four loadouts at 0 and 1. Had É been folded to E, Épée
    // would come before zeta.
    EXPECT_EQ(more[4]["name"], "zeta");
    EXPECT_EQ(more[5]["name"], "Épée");
}

TEST_F(LoadoutCommands, DeleteRemovesTheLoadoutAndItsMembers) {
    const std::string id = create("Gone", {"s1", "s2"})["loadout"]["id"];
    create("Kept", {"s1"});
    // Deleting answers null, and doing it again for the same id succeeds too, although reading the
    // deleted loadout is an error.
    EXPECT_EQ(ok("delete_loadout", {{"loadoutId", id}}), nullptr);
    EXPECT_EQ(ok("delete_loadout", {{"loadoutId", id}}), nullptr);
    EXPECT_EQ(err("get_loadout_detail", {{"loadoutId", id}}), "Invalid input: Loadout not found: " + id);
    EXPECT_EQ(loadout_count(), 1u);
    // Leftover member rows would not show through the commands, so they are counted directly. Both
    // loadouts held s1, and just the row of Kept may remain; -1 marks a failed query.
    auto db = commands::lock_db(app.state());
    auto members = services::database::query_row(
        **db, "SELECT COUNT(*) FROM loadout_skills", [](const auto& row) { return row.column_int64(0); });
    EXPECT_EQ(members.value_or(-1), 1);
}

TEST_F(LoadoutCommands, OrganizationStatusCountsTheDelta) {
    create("L", {"s1"});
    // With no saved state, all six skills are pending although one is already in a loadout, and
    // loadouts_changed stays false because there is nothing to compare with.
    const json fresh = ok("get_loadout_organization_status", json::object());
    EXPECT_EQ(fresh, json({{"mode", "incremental"}, {"pending_skill_count", 6}, {"focus_skill_count", 6},
                           {"loadouts_changed", false}}));
    {
        auto db = commands::lock_db(app.state());
        auto skills = services::database::list_skills_for_locale(**db, "zh");
        ASSERT_TRUE(services::loadouts::save_loadout_organization_state(**db, "zh-CN", *skills));
    }
    // The row saved under zh-CN is found for " ZH_tw" and, below, for "zh": white space, case,
    // separator and region make no difference for these spellings.
    EXPECT_EQ(ok("get_loadout_organization_status", {{"locale", " ZH_tw"}}),
              json({{"mode", "unchanged"}, {"pending_skill_count", 0}, {"focus_skill_count", 0},
                    {"loadouts_changed", false}}));
    // A new name alone is enough to set loadouts_changed.
    ok("update_loadout", {{"request", {{"id", ok("list_loadouts", json::object())[0]["id"]}, {"name", "M"}}}});
    EXPECT_EQ(ok("get_loadout_organization_status", {{"locale", "zh"}})["loadouts_changed"], true);
    // The English row was never saved.
    EXPECT_EQ(ok("get_loadout_organization_status", {{"locale", nullptr}})["pending_skill_count"], 6);
}

}  // namespace
}  // namespace dornavelt
