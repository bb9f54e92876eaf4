/*
 * Exercises how loadouts made by a generating run are created and later extended, against a test
 * database holding four skill records. Each test calls the service functions on the fixture's
 * connection, then compares the returned detail, or a fresh read, with the expected members,
 * positions and run id. Some tests edit rows directly with SQL first, to set up states or marker
 * values that the next call must respect or replace.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_fixture.hpp"
#include "services/database/skills.hpp"
#include "services/loadouts/loadouts.hpp"

namespace dornavelt {
namespace {

namespace db = services::database;
namespace lo = services::loadouts;

class GeneratedLoadouts : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* id : {"a", "b", "x", "y"}) {
            SkillRecord s;
            s.id = id;
            s.slug = s.name = std::string("skill-") + id;
            // No files back these skills, so the tests rest on the database rows alone.
            s.vault_path = "/nonexistent";
            ASSERT_TRUE(db::insert_skill(conn(), s));
        }
    }
    db::Connection& conn() { return db_.connection(); }

    // Pairs each skill id with its stored position, in the order the detail lists them, so one
    // comparison covers membership, order and numbering.
    std::vector<std::pair<std::string, int64_t>> members(const LoadoutDetail& detail) {
        std::vector<std::pair<std::string, int64_t>> out;
        for (const LoadoutSkill& m : detail.skills) out.emplace_back(m.skill.id, m.sort_order);
        return out;
    }

    testing::TestDatabase db_;
};

TEST_F(GeneratedLoadouts, CreateStoresSourceGoalAndAnalysis) {
    // The name is trimmed, and a blank icon falls back to the default one. The repeated "b" counts
    // once at its first place, so b, a, b is stored as b at 0 and a at 1.
    auto made =
        lo::create_loadout_with_source(conn(), "  Ship it ", "  ", {"b", "a", "b"}, "ai_generated", "release", "run-1");
    ASSERT_TRUE(made) << made.error().display();
    EXPECT_EQ(made->loadout.name, "Ship it");
    EXPECT_EQ(made->loadout.icon, "\U0001F3AF");
    EXPECT_EQ(made->loadout.source, "ai_generated");
    EXPECT_EQ(made->loadout.scenario_goal, "release");
    EXPECT_EQ(made->loadout.generation_id, "run-1");
    EXPECT_EQ(members(*made), (std::vector<std::pair<std::string, int64_t>>{{"b", 0}, {"a", 1}}));

    // The first id is valid and the second is not; the count of 1 below shows that the failed call
    // left no loadout row behind.
    auto unknown = lo::create_loadout_with_source(conn(), "Other", std::nullopt, {"a", "nope"}, "ai_generated",
                                                  std::nullopt, std::nullopt);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().display(), "Invalid input: Skill not found: nope");
    EXPECT_EQ(db_.count("SELECT COUNT(*) FROM loadouts"), 1);
}

TEST_F(GeneratedLoadouts, UpdateAppendsOnlyNewMembersAndRecordsTheAnalysis) {
    const auto made =
        lo::create_loadout_with_source(conn(), "G", std::nullopt, {"a", "b"}, "ai_generated", std::nullopt, "run-1");
    ASSERT_TRUE(made);
    const std::string id = made->loadout.id;
    // A gap at position 1 after a member went away: new members still go after the highest position.
    db_.exec("UPDATE loadout_skills SET sort_order = 2 WHERE skill_id = 'b'");
    // A marker no real timestamp equals, so the update is detected even if it happens within the
    // same clock tick as the creation.
    db_.exec("UPDATE loadouts SET updated_at = 'old'");

    // "b" is already a member and keeps position 2. The highest position is 2, so "x" gets 3, its
    // repeat is ignored, and "y" gets 4. Numbering by member count would give "x" position 2,
    // which "b" already holds.
    auto updated = lo::update_generated_loadout_members(conn(), id, {"b", "x", "x", "y"}, "run-2");
    ASSERT_TRUE(updated) << updated.error().display();
    EXPECT_EQ(members(*updated), (std::vector<std::pair<std::string, int64_t>>{{"a", 0}, {"b", 2}, {"x", 3}, {"y", 4}}));
    EXPECT_EQ(updated->loadout.generation_id, "run-2");
    EXPECT_NE(updated->loadout.updated_at, "old");

    db_.exec("UPDATE loadouts SET updated_at = 'old'");
    // "a" is already a member, so nothing is added, yet the run id and the update time are still
    // recorded. Members left out of the request stay: all four remain.
    auto again = lo::update_generated_loadout_members(conn(), id, {"a"}, "run-3");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->skills.size(), 4u);
    EXPECT_EQ(again->loadout.generation_id, "run-3");
    EXPECT_NE(again->loadout.updated_at, "old");

    auto unknown = lo::update_generated_loadout_members(conn(), id, {"nope"}, "run-4");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().display(), "Invalid input: Skill not found: nope");
    auto missing = lo::update_generated_loadout_members(conn(), "gone", {"a"}, "run-4");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "Invalid input: Loadout not found: gone");
    // Neither failed call may record its run, so the id is still that of the last successful
    // update.
    EXPECT_EQ(lo::get_loadout_detail(conn(), id)->loadout.generation_id, "run-3");
}

TEST_F(GeneratedLoadouts, AManualLoadoutIsNeverChanged) {
    CreateLoadoutRequest request{"Mine", std::nullopt, {"a"}};
    const auto mine = lo::create_loadout(conn(), request);
    ASSERT_TRUE(mine);
    auto refused = lo::update_generated_loadout_members(conn(), mine->loadout.id, {"b"}, "run-1");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "Invalid input: AI organization cannot change a manual Loadout");
    const auto after = lo::get_loadout_detail(conn(), mine->loadout.id);
    EXPECT_EQ(after->skills.size(), 1u);
    EXPECT_EQ(after->loadout.generation_id, std::nullopt);
    // The refusal comes without any trace on the row: even the update time is the one from
    // creation.
    EXPECT_EQ(after->loadout.updated_at, mine->loadout.updated_at);
}

TEST_F(GeneratedLoadouts, SourcesOtherThanTheKnownOnesAreStoredAsManual) {
    // Surrounding spaces are trimmed before the match, but case counts: " scenario_suggestion " is
    // recognised, while "AI_GENERATED" is stored as manual.
    const std::pair<std::optional<std::string>, const char*> cases[] = {
        {std::nullopt, "manual"},
        {" scenario_suggestion ", "scenario_suggestion"},
        {"legacy_category_import", "legacy_category_import"},
        {"AI_GENERATED", "manual"},
        {"", "manual"},
    };
    for (const auto& [source, stored] : cases) {
        auto made = lo::create_loadout_with_source(conn(), "L", std::nullopt, {}, source, std::nullopt, std::nullopt);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->loadout.source, stored) << source.value_or("(none)");
    }
}

}  // namespace
}  // namespace dornavelt
