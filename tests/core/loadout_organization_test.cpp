/*
 * Checks how the skills and loadouts of a library are saved as a snapshot per locale and later
 * compared with the current ones. The comparison yields the changed skills, the skills to focus on
 * and a mode. Skills are passed in as a list while loadouts are read from the database, so tests
 * change one or the other after saving. The remaining tests fix the stored JSON texts and the
 * fingerprint byte for byte, and show which stored texts are read back and which are refused.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "db_fixture.hpp"
#include "services/database/skills.hpp"
#include "services/loadouts/loadouts.hpp"
#include "services/loadouts/organization.hpp"
#include "util/sha256.hpp"

namespace dornavelt {
namespace {

namespace db = services::database;
namespace lo = services::loadouts;
using Strings = std::vector<std::string>;

// The id is "id-" plus the slug, which the loadouts and drop_skill rely on. All skills share one
// checksum, so a difference in the delta comes from what a case changed.
SkillRecord skill(const std::string& slug) {
    SkillRecord s;
    s.id = "id-" + slug;
    s.slug = slug;
    s.name = slug;
    s.vault_path = "/nonexistent/" + slug;
    s.checksum = std::string(64, 'a');
    s.created_at = s.updated_at = "2026-01-01T00:00:00+00:00";
    return s;
}

// The version, locale and time given here end up in the skill's snapshot entry, so a summary that
// arrives changes the entry even when the checksum stays.
SkillHumanSummary summary(const std::string& generated_at) {
    SkillHumanSummary s;
    s.summary_version = "v3";
    s.generated_locale = "en-US";
    s.generated_at = generated_at;
    return s;
}

// Skills alpha, beta, gamma and omega; an AI-generated loadout of alpha and beta, a manual one of gamma.
class Library {
public:
    // Checks with EXPECT since ASSERT cannot be used in a constructor. omega is put in no loadout,
    // which makes it the one skill that can go without touching any.
    Library() {
        for (const char* slug : {"alpha", "beta", "gamma", "omega"}) {
            skills.push_back(skill(slug));
            EXPECT_TRUE(db::insert_skill(conn(), skills.back()));
        }
        ai_id = lo::create_loadout_with_source(conn(), "Pair", std::nullopt, {"id-alpha", "id-beta"}, "ai_generated", "ship",
                                               "g1")
                    .value()
                    .loadout.id;
        manual_id = lo::create_loadout_with_source(conn(), "Solo", std::nullopt, {"id-gamma"}, std::nullopt, std::nullopt,
                                                   std::nullopt)
                        .value()
                        .loadout.id;
    }
    db::Connection& conn() { return db_.connection(); }
    testing::TestDatabase& database() { return db_; }
    // Deletes from the database and from the list, because the delta takes skills from the list
    // but members from the database. The skill's member rows go with it.
    void drop_skill(const std::string& slug) {
        ASSERT_TRUE(db::delete_skill(conn(), "id-" + slug));
        std::erase_if(skills, [&](const SkillRecord& s) { return s.slug == slug; });
    }

    testing::TestDatabase db_;
    // Passed to both save and delta. Cases that edit it do not write to the skills table.
    std::vector<SkillRecord> skills;
    std::string ai_id, manual_id;
};

// Each case saves the en-US state, makes one change and compares. In these rows, new or altered
// skills give "incremental", an AI-generated loadout that is gone or lost a member gives
// "reconcile", and other changes leave the mode "unchanged" while nothing_changed may still be
// false, as for the deleted free skill.
TEST(LoadoutOrganizationDelta, AgainstTheSavedState) {
    const Strings kAll = {"alpha", "beta", "gamma", "omega"};
    struct Case {
        const char* name;
        // Null means that the library stays as it was saved.
        std::function<void(Library&)> change;
        Strings changed, focus;
        const char* mode;
        bool nothing_changed, loadouts_changed;
        // Last and with a default, so that only the row without a saved state has to name another
        // locale.
        const char* locale = "en-US";
    };
    const Case cases[] = {
        {"no saved row", nullptr, kAll, kAll, "incremental", false, false, "zh-CN"},
        {"unchanged", nullptr, {}, {}, "unchanged", true, false},
        {"checksum changed", [](Library& l) { l.skills[1].checksum = std::string(64, 'b'); }, {"beta"}, {"beta"},
         "incremental", false, false},
        {"summary arrived", [](Library& l) { l.skills[2].summary = summary("2026-02-02T00:00:00+00:00"); },
         {"gamma"}, {"gamma"}, "incremental", false, false},
        {"skill added", [](Library& l) { l.skills.push_back(skill("delta")); }, {"delta"}, {"delta"}, "incremental",
         false, false},
        {"free skill deleted", [](Library& l) { l.drop_skill("omega"); }, {}, {}, "unchanged", false, false},
        {"AI loadout deleted",
         [](Library& l) { l.database().exec("DELETE FROM loadouts WHERE source = 'ai_generated'"); }, {},
         {"alpha", "beta"}, "reconcile", false, true},
        {"AI loadout swapped a member",
         [](Library& l) {
             // beta leaves and gamma joins, so the focus takes in the old members and the new one:
             // alpha, beta and gamma. No skill itself changed, hence the empty changed list.
             ASSERT_TRUE(lo::remove_skill_from_loadout(l.conn(), l.ai_id, "id-beta"));
             ASSERT_TRUE(lo::add_skill_to_loadout(l.conn(), l.ai_id, "id-gamma"));
         },
         {}, {"alpha", "beta", "gamma"}, "reconcile", false, true},
        {"AI member deleted from the library", [](Library& l) { l.drop_skill("beta"); }, {}, {"alpha"}, "reconcile",
         false, true},
        {"AI loadout gained a member and a name",
         [](Library& l) {
             // A gain and a new name, with no member lost, set loadouts_changed but ask for no
             // focus. Compare the swap above, where the same gain came with a loss.
             ASSERT_TRUE(lo::add_skill_to_loadout(l.conn(), l.ai_id, "id-gamma"));
             ASSERT_TRUE(lo::update_loadout(l.conn(), {l.ai_id, "Trio", "x"}));
         },
         {}, {}, "unchanged", false, true},
        {"manual loadout lost its member",
         [](Library& l) { ASSERT_TRUE(lo::remove_skill_from_loadout(l.conn(), l.manual_id, "id-gamma")); }, {}, {},
         "unchanged", false, true},
        {"icon and member order only",
         [](Library& l) {
             // The icon and the order of members are left out of the comparison: swapping alpha
             // and beta counts as no change at all.
             ASSERT_TRUE(lo::update_loadout(l.conn(), {l.ai_id, "Pair", "*"}));
             ASSERT_TRUE(lo::move_loadout_skill(l.conn(), l.ai_id, "id-beta", MoveDirection::Up));
         },
         {}, {}, "unchanged", true, false},
        {"saved loadouts of the old schema",
         [](Library& l) { l.database().exec("UPDATE loadout_organization_state SET loadout_snapshot_json = ''"); },
         {}, kAll, "reconcile", false, true},
        {"saved loadouts with a repeated key",
         [](Library& l) {
             // Taken leniently, this text would mean that no loadouts were saved. It counts as
             // unreadable instead, which puts all skills in focus and asks for a reconcile.
             l.database().exec(
                 "UPDATE loadout_organization_state SET loadout_snapshot_json = "
                 "'{\"loadouts\":{},\"loadouts\":{}}'");
         },
         {}, kAll, "reconcile", false, true},
        {"saved skills with a repeated key",
         [](Library& l) {
             // With the saved skills unreadable, all four count as changed. The loadout column is
             // intact, so loadouts_changed stays false.
             l.database().exec(
                 "UPDATE loadout_organization_state SET skill_snapshot_json = '{\"checksums\":{},\"checksums\":{}}'");
         },
         kAll, kAll, "incremental", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new library for each case, so one change cannot leak into the next.
        Library library;
        ASSERT_TRUE(lo::save_loadout_organization_state(library.conn(), "en-US", library.skills));
        // Must run between save and delta: a change made before the save would be part of the
        // saved state and not show up.
        if (c.change) c.change(library);
        auto delta = lo::loadout_organization_delta(library.conn(), c.locale, library.skills);
        ASSERT_TRUE(delta) << delta.error().display();
        EXPECT_EQ(delta->changed_skill_slugs, c.changed);
        EXPECT_EQ(delta->focus_skill_slugs, c.focus);
        EXPECT_EQ(delta->mode, c.mode);
        EXPECT_EQ(delta->nothing_changed, c.nothing_changed);
        EXPECT_EQ(delta->loadouts_changed, c.loadouts_changed);
    }
}

// Both lists are empty here, yet nothing_changed is false: a locale without a saved row is never
// reported as unchanged.
TEST(LoadoutOrganizationDelta, NoSavedRowAndNoSkillsIsStillIncremental) {
    testing::TestDatabase database;
    auto delta = lo::loadout_organization_delta(database.connection(), "en-US", {});
    ASSERT_TRUE(delta);
    EXPECT_TRUE(delta->changed_skill_slugs.empty());
    EXPECT_TRUE(delta->focus_skill_slugs.empty());
    EXPECT_EQ(delta->mode, "incremental");
    EXPECT_FALSE(delta->nothing_changed);
}

TEST(LoadoutOrganizationDelta, AMemberWithoutItsSkillRowFailsTheSnapshot) {
    Library library;
    // With foreign keys off, the member row outlives its skill, which leaves a member whose slug
    // cannot be looked up.
    library.database().exec("PRAGMA foreign_keys = OFF; DELETE FROM skills WHERE id = 'id-gamma';");
    auto delta = lo::loadout_organization_delta(library.conn(), "en-US", library.skills);
    ASSERT_FALSE(delta);
    EXPECT_EQ(delta.error().display(), "Invalid input: Skill not found: id-gamma");
    // Saving needs the same snapshot and fails the same way, before a row is written. A member is
    // not silently skipped.
    EXPECT_FALSE(lo::save_loadout_organization_state(library.conn(), "en-US", library.skills));
    EXPECT_EQ(library.database().count("SELECT COUNT(*) FROM loadout_organization_state"), 0);
}

TEST(LoadoutOrganizationState, SaveReplacesTheLocaleRowWithExactTexts) {
    Library library;
    // Saved without skills first, so that text left over from this row would show in the
    // comparison below.
    ASSERT_TRUE(lo::save_loadout_organization_state(library.conn(), "en-US", {}));
    library.skills[0].summary = summary("t");
    ASSERT_TRUE(lo::save_loadout_organization_state(library.conn(), "en-US", library.skills));
    EXPECT_EQ(library.database().count("SELECT COUNT(*) FROM loadout_organization_state"), 1);
    const std::string a(64, 'a');
    auto skills_json = db::query_row(
        library.conn(), "SELECT skill_snapshot_json FROM loadout_organization_state WHERE locale = 'en-US'",
        [](const db::Statement& row) { return row.column_text(0); });
    // An entry is checksum:version:locale:time, as for alpha, or checksum:summary-pending without
    // a summary. Slugs are in sorted order.
    EXPECT_EQ(*skills_json, "{\"checksums\":{\"alpha\":\"" + a + ":v3:en-US:t\",\"beta\":\"" + a +
                                ":summary-pending\",\"gamma\":\"" + a +
                                ":summary-pending\",\"omega\":\"" + a + ":summary-pending\"}}");
    // Nothing changed since the save, so a snapshot taken now must give the same text and
    // fingerprint as the stored row.
    auto snapshot = lo::loadout_organization_snapshot(library.conn());
    auto stored = db::query_row(
        library.conn(), "SELECT loadout_snapshot_json, loadout_fingerprint FROM loadout_organization_state",
        [](const db::Statement& row) -> Result<std::pair<std::string, std::string>> {
            return std::pair{row.column_text(0).value(), row.column_text(1).value()};
        });
    EXPECT_EQ(stored->first, lo::loadout_snapshot_json(*snapshot));
    EXPECT_EQ(stored->second, lo::loadout_fingerprint(*snapshot).value());
}

TEST(LoadoutOrganizationText, StoredFormsAndFingerprintAreByteExact) {
    EXPECT_EQ(lo::loadout_fingerprint({}).value(), sha256_hex("[]").value());

    lo::LoadoutOrganizationSnapshot one;
    // The fingerprint hashes an array of objects with the id inside and the keys in alphabetical
    // order. The stored text instead is keyed by id and puts name and source first.
    one.loadouts["a"] = {"n", "manual", std::nullopt, {"x", "y"}};
    EXPECT_EQ(lo::loadout_fingerprint(one).value(),
              sha256_hex(R"([{"goal":null,"id":"a","name":"n","skill_slugs":["x","y"],"source":"manual"}])").value());

    lo::LoadoutOrganizationSnapshot odd;
    odd.loadouts["b"] = {"Q\"\\/\xc3\xa9\n\x01", "ai_generated", "g", {}};
    odd.loadouts["a"] = {"n", "manual", std::nullopt, {"x"}};
    const std::string text = lo::loadout_snapshot_json(odd);
    EXPECT_EQ(text,
              R"({"loadouts":{"a":{"name":"n","source":"manual","goal":null,"skill_slugs":["x"]},)"
              R"("b":{"name":"Q\"\\/)"
              "\xc3\xa9"
              R"(\n\u0001","source":"ai_generated","goal":"g","skill_slugs":[]}}})");
    // Reading the text back restores equal values, so a saved state does not look changed merely
    // because of its escapes.
    EXPECT_EQ(lo::read_loadout_snapshot(text), odd);

    lo::SkillOrganizationSnapshot skills;
    skills.checksums = {{"b", "2:summary-pending"}, {"a", "1:v:l:t"}};
    EXPECT_EQ(lo::skill_snapshot_json(skills), R"({"checksums":{"a":"1:v:l:t","b":"2:summary-pending"}})");
    EXPECT_EQ(lo::read_skill_snapshot(lo::skill_snapshot_json(skills)), skills);
}

TEST(LoadoutOrganizationText, ReadingStoredSnapshots) {
    // A missing goal reads like null; other keys and white space are allowed.
    auto lenient = lo::read_loadout_snapshot(
        R"( {"extra":[1,{}], "loadouts": {"a": {"skill_slugs": ["x"], "source": "s", "name": "n"}}} )");
    ASSERT_TRUE(lenient);
    EXPECT_EQ(lenient->loadouts.at("a"), (lo::LoadoutOrganizationSnapshotEntry{"n", "s", std::nullopt, {"x"}}));

    // Besides broken JSON, these cover a missing member list, repeated keys at two levels, values
    // of the wrong type and text after the closing brace. A parser that keeps the last of two
    // equal keys would accept some of them.
    const char* unreadable[] = {
        "",
        R"({})",
        R"({"loadouts":{"a":{"name":"n","source":"s"}}})",
        R"({"loadouts":{"a":{"name":"n","name":"m","source":"s","skill_slugs":[]}}})",
        R"({"loadouts":{"a":{"name":"n","source":"s","skill_slugs":[]},"a":{"name":"n","source":"s","skill_slugs":[]}})"
        R"(})",
        R"({"loadouts":{"a":{"name":1,"source":"s","skill_slugs":[]}}})",
        R"({"loadouts":{"a":{"name":"n","source":"s","goal":3,"skill_slugs":[]}}})",
        R"({"loadouts":{}} x)",
        R"({"loadouts":[]})",
    };
    for (const char* text : unreadable) EXPECT_FALSE(lo::read_loadout_snapshot(text)) << text;
    // A repeated slug is refused even when both values agree.
    EXPECT_FALSE(lo::read_skill_snapshot(R"({"checksums":{"a":"1","a":"1"}})"));
    EXPECT_FALSE(lo::read_skill_snapshot(R"({"checksums":{"a":null}})"));
}

// Entries are keyed by slug, so the second skill replaces the first: c2 with its summary stays,
// and the pending entry of the first is gone.
TEST(SkillOrganizationSnapshot, LaterSkillWinsASharedSlug) {
    SkillRecord first = skill("same"), second = skill("same");
    second.checksum = "c2";
    second.summary = summary("t");
    const auto snapshot = lo::skill_organization_snapshot({first, second});
    EXPECT_EQ(snapshot.checksums, (std::map<std::string, std::string>{{"same", "c2:v3:en-US:t"}}));
}

}  // namespace
}  // namespace dornavelt
