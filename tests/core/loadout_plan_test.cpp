/*
 * Applies loadout plans to a small SQLite database and checks both the answers and what is left in
 * the tables. The fixture tests build a plan by hand, pass it to apply_loadout_plan together with
 * the result of prepare_creates, and read the tables again over the same connection. A plan that
 * succeeds must also leave an organization state that loadout_organization_delta finds current,
 * while one that fails must leave the tables as they were and no transaction open. The last test
 * needs no database, because its answers come from a delta and a locale alone.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db_fixture.hpp"
#include "util/json_forms.hpp"
#include "services/database/skills.hpp"
#include "services/loadouts/loadouts.hpp"
#include "services/loadouts/organization.hpp"
#include "services/skill_map/loadout_generation.hpp"

namespace dornavelt {
namespace {

namespace db = services::database;
namespace lo = services::loadouts;
namespace sm = services::skill_map;

const SkillMapLocale kEnglish = SkillMapLocale::from_desktop_locale("en");

// SetUp depends on its order: skills first, then the loadouts whose member rows name those skills,
// then the list that apply_loadout_plan and loadout_organization_delta both take. GoogleTest
// constructs a new fixture object for each test, so a test may change the tables without restoring
// them.
class LoadoutPlan : public ::testing::Test {
protected:
    // Skills alpha, beta, gamma; an AI-generated loadout "ai" holding alpha and a manual one "mine" holding beta.
    void SetUp() override {
        for (const char* slug : {"alpha", "beta", "gamma"}) {
            SkillRecord s;
            s.id = std::string("id-") + slug;
            s.slug = s.name = slug;
            s.vault_path = (db_.dir() / "none").string();
            ASSERT_TRUE(db::insert_skill(conn(), s));
        }
        reset_loadouts();
        auto skills = db::list_skills_for_locale(conn(), "en");
        ASSERT_TRUE(skills);
        // reset_loadouts does not touch the skills, so this list, read once, serves every case of
        // a test.
        library = std::move(*skills);
    }

    // Also called between the cases of a table, so that each starts from the same two loadouts and
    // no recorded organization state. The text 'before' stands where a time belongs, so any real
    // update of updated_at is visible, and sort orders 0 and 1 make 2 the first free one.
    void reset_loadouts() {
        db_.exec(R"sql(
DELETE FROM loadout_organization_state;
DELETE FROM loadouts;
INSERT INTO loadouts (id, name, icon, sort_order, created_at, updated_at, source, scenario_goal, analysis_id) VALUES
    ('ai', 'AI', 'x', 0, 'before', 'before', 'ai_generated', 'goal', 'gen-0'),
    ('mine', 'Mine', 'x', 1, 'before', 'before', 'manual', NULL, NULL);
INSERT INTO loadout_skills (loadout_id, skill_id, sort_order) VALUES ('ai', 'id-alpha', 0), ('mine', 'id-beta', 0);
)sql");
    }

    db::Connection& conn() { return db_.connection(); }

    // The generation id differs from the seeded 'gen-0', so a loadout that carries 'gen-1'
    // afterwards must have been written by the plan.
    static LoadoutGenerationPlan plan(std::vector<LoadoutMembershipUpdate> updates,
                                      std::vector<GeneratedLoadoutBlueprint> creates) {
        LoadoutGenerationPlan p;
        p.generation_id = "gen-1";
        p.total_skills = 3;
        p.updates = std::move(updates);
        p.creates = std::move(creates);
        p.message = "Plan message";
        p.generated_at = "2025-01-01T00:00:00+00:00";
        return p;
    }
    // "Ship faster" is the text expected back as the scenario goal of a created loadout.
    static GeneratedLoadoutBlueprint blueprint(std::string name, std::vector<std::string> slugs) {
        return GeneratedLoadoutBlueprint{"bp", std::move(name), "Ship faster", "why", std::move(slugs), {}, 0.8};
    }
    // The slugs are added to the members the loadout already has and do not replace them: with
    // alpha present, gamma, alpha, gamma ends as alpha, gamma.
    static LoadoutMembershipUpdate update(std::string id, std::vector<std::string> slugs) {
        return LoadoutMembershipUpdate{std::move(id), std::move(slugs), "", 0.0};
    }

    // What a failed application must leave untouched.
    std::string everything() {
        // Flattens the listing and two row counts into one string, so that a single comparison
        // before and after covers them all. The counts catch stray member or state rows. If the
        // listing fails, the expectation has already marked the test as failed and only the counts
        // remain.
        auto listed = lo::list_loadouts(conn());
        EXPECT_TRUE(listed);
        std::string text = listed ? to_json_text(*listed) : "";
        text += std::to_string(db_.count("SELECT COUNT(*) FROM loadout_skills"));
        text += std::to_string(db_.count("SELECT COUNT(*) FROM loadout_organization_state"));
        return text;
    }

    // Keeps the order of the detail, so comparisons check the order of the members as well as
    // which ones there are.
    static std::vector<std::string> member_slugs(const LoadoutDetail& d) {
        std::vector<std::string> out;
        for (const auto& m : d.skills) out.push_back(m.skill.slug);
        return out;
    }

    testing::TestDatabase db_;
    const std::string ai_id = "ai";
    const std::string manual_id = "mine";
    std::vector<SkillRecord> library;
};

// Each case takes the whole path: apply the plan, turn what was applied into a result, then ask
// for a new delta. Unknown slugs are dropped and the rest keep the blueprint's order, so gamma,
// nope, alpha is stored as gamma, alpha.
TEST_F(LoadoutPlan, AppliedPlansGiveTheirStatusReasonAndLoadouts) {
    const struct {
        const char* name;
        LoadoutGenerationPlan plan;
        const char* mode;
        const char* status;
        const char* reason;
        std::vector<std::vector<std::string>> created;  // member slugs of each created loadout
        std::vector<std::vector<std::string>> updated;
    } cases[] = {
        {"create with an unknown slug", plan({}, {blueprint(" Release ", {"gamma", "nope", "alpha"})}), "incremental",
         "changed", "incremental_changed", {{"gamma", "alpha"}}, {}},
        {"nothing proposed", plan({}, {}), "incremental", "no_changes", "no_incremental_suggestion", {}, {}},
        {"nothing proposed, reconciling", plan({}, {}), "reconcile", "no_changes", "reconciled_no_suggestion", {}, {}},
        {"update of present members only", plan({update(ai_id, {"alpha"})}, {}), "incremental", "changed",
         "incremental_changed", {}, {{"alpha"}}},
        {"update and create, reconciling",
         plan({update(ai_id, {"gamma", "alpha", "gamma"})}, {blueprint("B", {"beta"})}), "reconcile", "changed",
         "reconciled_changed", {{"beta"}}, {{"alpha", "gamma"}}},
        {"entries naming no skill are passed over",
         plan({update(manual_id, {"nope"}), update("no-such-loadout", {})}, {blueprint("", {"nope"})}),
         "incremental", "no_changes", "no_incremental_suggestion", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_loadouts();
        // Written by hand rather than read from the database. The one slug in the first list and
        // the two in the second come back as the changed and focus counts of 1 and 2, and the mode
        // is passed through to the result and picks the wording of the reason.
        lo::LoadoutOrganizationDelta delta{{"alpha"}, {"alpha", "beta"}, c.mode, false, false};
        auto applied = sm::apply_loadout_plan(conn(), c.plan, sm::prepare_creates(c.plan), kEnglish, library);
        ASSERT_TRUE(applied) << applied.error().display();
        // The status follows what was applied, not what was proposed. The last case proposes two
        // updates and one create, none of which names a known skill, and so still answers
        // no_changes.
        const GeneratedLoadoutsResult result = sm::applied_plan_result(c.plan, delta, *applied);
        EXPECT_EQ(result.generation_id, "gen-1");
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_EQ(result.organization_mode, c.mode);
        EXPECT_EQ(result.changed_skill_count, 1u);
        EXPECT_EQ(result.focus_skill_count, 2u);
        EXPECT_EQ(result.message, "Plan message");
        ASSERT_EQ(result.created.size(), c.created.size());
        for (size_t i = 0; i < c.created.size(); ++i) {
            const LoadoutRecord& made = result.created[i].loadout;
            EXPECT_EQ(member_slugs(result.created[i]), c.created[i]);
            // Neither the icon nor the source is among the values blueprint() sets, so applying
            // the plan has to supply both.
            EXPECT_EQ(made.icon, "🎯");
            EXPECT_EQ(made.source, "ai_generated");
            EXPECT_EQ(made.scenario_goal, "Ship faster");
            EXPECT_EQ(made.generation_id, "gen-1");
            // The seeded loadouts hold 0 and 1, so created ones continue from 2 in plan order.
            EXPECT_EQ(made.sort_order, static_cast<int64_t>(2 + i));
            // Guards the trimming of " Release ", whose stored name must not begin with the space.
            EXPECT_NE(made.name.front(), ' ');
        }
        ASSERT_EQ(result.updated.size(), c.updated.size());
        for (size_t i = 0; i < c.updated.size(); ++i) {
            EXPECT_EQ(member_slugs(result.updated[i]), c.updated[i]);
            EXPECT_EQ(result.updated[i].loadout.generation_id, "gen-1");
            EXPECT_NE(result.updated[i].loadout.updated_at, "before");
        }
        // The state was recorded in the same transaction, so it already holds the plan's loadouts.
        auto after = lo::loadout_organization_delta(conn(), "en-US", library);
        ASSERT_TRUE(after);
        EXPECT_TRUE(after->nothing_changed);
    }
}

// Puts good entries before the bad one where it can, so that there are earlier writes to undo: in
// the first case gamma has been proposed for "ai" before the manual loadout is refused. There is
// no reset between cases, because each must leave the tables as it found them.
TEST_F(LoadoutPlan, AFailureAnywhereUndoesTheWholePlan) {
    const struct {
        const char* name;
        LoadoutGenerationPlan plan;
        const char* error;
    } cases[] = {
        {"an update of a manual loadout after a good one",
         plan({update(ai_id, {"gamma"}), update(manual_id, {"alpha"})}, {blueprint("B", {"beta"})}),
         "Invalid input: AI organization cannot change a manual Loadout"},
        {"an update of an unknown loadout", plan({update("gone", {"alpha"})}, {}),
         "Invalid input: Loadout not found: gone"},
        {"a blank name after a good create", plan({}, {blueprint("First", {"beta"}), blueprint(" \t", {"gamma"})}),
         "Invalid input: Loadout name cannot be empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = everything();
        auto applied = sm::apply_loadout_plan(conn(), c.plan, sm::prepare_creates(c.plan), kEnglish, library);
        ASSERT_FALSE(applied);
        // These updates name a known skill, which is why they fail. In the test above, updates of
        // the manual and of an unknown loadout that name no known skill are passed over without an
        // error.
        EXPECT_EQ(applied.error().display(), c.error);
        EXPECT_EQ(everything(), before);
        // SQLite reports 1 here only when no transaction is open, so this tells a finished
        // rollback from an abandoned transaction.
        EXPECT_EQ(sqlite3_get_autocommit(conn().handle()), 1);
    }
}

TEST_F(LoadoutPlan, AFailedCommitIsRolledBackBeforeTheConnectionIsUsedAgain) {
    // A deferred foreign key is checked only at COMMIT, which then fails and leaves the transaction open.
    db_.exec(
        "CREATE TABLE fk_parent (id TEXT PRIMARY KEY);"
        "CREATE TABLE fk_child (parent TEXT REFERENCES fk_parent(id) DEFERRABLE INITIALLY DEFERRED);"
        "CREATE TRIGGER orphan AFTER INSERT ON loadouts BEGIN INSERT INTO fk_child VALUES ('missing'); END;");
    const std::string before = everything();
    // The create is essential, since the trigger fires on inserts into loadouts and an update
    // alone would commit. The update adds a member row that has to disappear too.
    const LoadoutGenerationPlan failing = plan({update(ai_id, {"beta"})}, {blueprint("New", {"gamma"})});
    auto applied = sm::apply_loadout_plan(conn(), failing, sm::prepare_creates(failing), kEnglish, library);
    ASSERT_FALSE(applied);
    // This is SQLite's own constraint message, which appears only while foreign key enforcement is
    // on for the connection.
    EXPECT_EQ(applied.error().display(), "Database error: FOREIGN KEY constraint failed");
    EXPECT_EQ(sqlite3_get_autocommit(conn().handle()), 1);
    // Read over the connection that ran the plan, so writes still pending in an open transaction
    // would show up here.
    EXPECT_EQ(everything(), before);
    EXPECT_EQ(db_.count("SELECT COUNT(*) FROM fk_child"), 0);
}

// A plan of thousands of loadouts is applied whole, each answer as the database reads it back.
TEST_F(LoadoutPlan, ALargePlanIsAppliedWholeAndAnswersAsReadBack) {
    constexpr size_t kCreates = 3000;
    const std::vector<std::string> slugs = {"alpha", "beta", "gamma", "nope"};
    std::vector<GeneratedLoadoutBlueprint> creates;
    for (size_t i = 0; i < kCreates; ++i) {
        // Members in varying order and number, an unknown slug and a repeated one among them; every tenth names
        // no skill and is passed over.
        std::vector<std::string> members = {slugs[i % 4], slugs[(i + 1) % 4], slugs[i % 4]};
        // Hits 3, 13, 23 and so on, which is 300 of the 3000 blueprints. The others still have a
        // known slug: i = 2 gives gamma, nope, gamma and ends as gamma alone.
        if (i % 10 == 3) members = {"nope"};
        creates.push_back(blueprint(" Scenario " + std::to_string(i), std::move(members)));
    }
    const LoadoutGenerationPlan big = plan({update(ai_id, {"gamma", "beta"})}, std::move(creates));
    auto applied = sm::apply_loadout_plan(conn(), big, sm::prepare_creates(big), kEnglish, library);
    ASSERT_TRUE(applied) << applied.error().display();

    ASSERT_EQ(applied->updated.size(), 1u);
    // alpha was there before the plan, so it stays first, and the new members follow in the order
    // of the update.
    EXPECT_EQ(member_slugs(applied->updated[0]), (std::vector<std::string>{"alpha", "gamma", "beta"}));
    ASSERT_EQ(applied->created.size(), kCreates - kCreates / 10);
    std::set<std::string> ids;
    for (size_t i = 0; i < applied->created.size(); ++i) {
        const LoadoutDetail& made = applied->created[i];
        auto stored = lo::get_loadout_detail(conn(), made.loadout.id);
        ASSERT_TRUE(stored) << stored.error().display();
        // The JSON text compares all the serialized fields at once. Being an ASSERT, it stops at
        // the first difference instead of reporting thousands.
        ASSERT_EQ(to_json_text(made), to_json_text(*stored)) << i;
        // Counts created loadouts, not blueprints, so the ones passed over leave no gap in the
        // sort order.
        EXPECT_EQ(made.loadout.sort_order, static_cast<int64_t>(2 + i));
        ids.insert(made.loadout.id);
    }
    EXPECT_EQ(ids.size(), applied->created.size());
    // The 1000th blueprint (after 100 passed over): trimmed, members once each in slug order, the unknown one left out.
    const LoadoutDetail& sample = applied->created[900];
    // Blueprints 0 to 999 include 100 that are passed over, which puts number 1000 at index 900 of
    // the created ones.
    EXPECT_EQ(sample.loadout.name, "Scenario 1000");
    // 1000 % 4 is 0, so the proposed members were alpha, beta, alpha.
    EXPECT_EQ(member_slugs(sample), (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_EQ(db_.count("SELECT COUNT(*) FROM loadouts"), static_cast<int64_t>(2 + applied->created.size()));
    auto after = lo::loadout_organization_delta(conn(), "en-US", library);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->nothing_changed);
}

TEST(LoadoutPlanLocal, LocalAnswersSpeakTheLocaleLanguage) {
    // The three deltas have empty skill lists and differ only in mode and flags.
    // acknowledged_result gives renamed and empty the same reason but different messages, and
    // copies the mode of each.
    const lo::LoadoutOrganizationDelta nothing{{}, {}, "unchanged", true, false};
    const lo::LoadoutOrganizationDelta renamed{{}, {}, "unchanged", false, true};
    const lo::LoadoutOrganizationDelta empty{{}, {}, "incremental", false, false};
    const struct {
        GeneratedLoadoutsResult result;
        const char* reason;
        const char* mode;
        const char* message;
    } cases[] = {
        {sm::nothing_changed_result(nothing, kEnglish), "nothing_changed", "unchanged",
         "No Skills or Loadouts changed since the last organization run"},
        {sm::nothing_changed_result(nothing, SkillMapLocale::from_desktop_locale("zh")), "nothing_changed",
         "unchanged", "技能与 Loadouts 均无变化，无需重新整理"},
        {sm::acknowledged_result(renamed, kEnglish), "loadout_changes_acknowledged", "unchanged",
         "The current Loadouts are recorded; no AI reorganization is needed"},
        {sm::acknowledged_result(renamed, SkillMapLocale::from_desktop_locale("ZH_tw")),
         "loadout_changes_acknowledged", "unchanged", "已记录当前 Loadouts，暂无需要 AI 重新整理的场景"},
        {sm::acknowledged_result(empty, kEnglish), "loadout_changes_acknowledged", "incremental",
         "There are no Skills to organize"},
        {sm::acknowledged_result(empty, SkillMapLocale::from_desktop_locale("zh")), "loadout_changes_acknowledged",
         "incremental", "当前没有需要整理的技能"},
    };
    // Collects the generation ids of all the cases, including those built from the same delta,
    // which must still differ.
    std::vector<std::string> ids;
    for (const auto& c : cases) {
        EXPECT_EQ(c.result.status, "no_changes");
        EXPECT_EQ(c.result.reason, c.reason);
        EXPECT_EQ(c.result.organization_mode, c.mode);
        EXPECT_EQ(c.result.message, c.message);
        EXPECT_TRUE(c.result.created.empty() && c.result.updated.empty());
        EXPECT_EQ(c.result.generation_id.size(), 36u);
        ids.push_back(c.result.generation_id);
    }
    std::sort(ids.begin(), ids.end());
    // std::unique only finds equal neighbours, hence the sort before it. Getting end() back means
    // that nothing was removed, so no id occurs twice.
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
}

}  // namespace
}  // namespace dornavelt
