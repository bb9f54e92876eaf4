/*
 * Runs the skill map and loadout commands on a real application state with a fake service behind
 * it, and checks what is sent, answered and stored. The base fixture supplies library rows,
 * scripted answers and the captured requests; the derived one adds a listener that counts change
 * notices. Where a test walks through a table, its rows share one database, so each row starts
 * from what the earlier ones left and their order matters. The last test holds the service's
 * answer back to show that other commands still work meanwhile.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_fixture.hpp"
#include "commands/db_lock.hpp"
#include "online_fixture.hpp"
#include "services/database/analyses.hpp"
#include "services/database/skills.hpp"
#include "services/database/summaries.hpp"
#include "commands/loadout_change.hpp"

namespace dornavelt {
namespace {

namespace db = services::database;
using nlohmann::json;

constexpr const char* kAnalyze = "/api/v1/skill-map/analyze";
constexpr const char* kGenerate = "/api/v1/loadouts/generate";
// Expected when an answer lacks a timestamp the parser requires: analyzed_at for a map,
// generated_at for a loadout plan.
constexpr const char* kParseFailure = "HTTP error: Failed to parse API response: error decoding response body";

// Carries all the fields of a member in a command's reply, because whole replies are compared with
// it.
json member(const std::string& slug, const std::string& category) {
    return {{"skill_id", "id-" + slug}, {"slug", slug}, {"name", slug}, {"description", ""},
            {"category_id", category}, {"assignment_reason", "r"}, {"confidence", 0.8}, {"tags", json::array()}};
}

json category(const std::string& id, json members) {
    return {{"id", id},           {"label", "L " + id},        {"icon", "🧭"}, {"description", ""},
            {"semantic_fingerprint", "fp"}, {"confidence", 0.5}, {"skills", std::move(members)}};
}

// The total of 99 fits no library used here, so a comparison shows whether the service's number
// was passed on or counted anew.
json analysis(const std::string& id, int64_t version, const std::string& locale, json categories) {
    return {{"analysis_id", id}, {"taxonomy_version", version}, {"locale", locale}, {"total_skills", 99},
            {"categories", std::move(categories)}, {"analyzed_at", "2026-01-01T00:00:00+00:00"}};
}

// A real application state whose analysis service is the fake.
class SkillMapCommands : public ::testing::Test {
protected:
    // The order of these members matters: peers refers into online, and app is set up after both
    // and torn down before them.
    testing::OnlineEnv online;
    fake::FakePeers& peers = online.peers();
    testing::TestApp app;

    // A library skill "id-{slug}" named `name`; with a summary cached for "en-US" when given.
    void add_skill(const std::string& slug, const std::string& name,
                   const std::optional<SkillHumanSummary>& summary = std::nullopt) {
        SkillRecord s;
        s.id = "id-" + slug;
        s.slug = slug;
        s.name = name;
        s.description = "About " + slug;
        // The fixture does not create this folder; these skills exist only as database rows.
        s.vault_path = (app.dir() / "none").string();
        s.checksum = "sum-" + slug;
        auto conn = commands::lock_db(app.state());
        ASSERT_TRUE(db::insert_skill(**conn, s));
        if (summary) {
            // Stored with the checksum of the row just inserted, so that the summary belongs to
            // the skill's present content.
            ASSERT_TRUE(db::save_skill_summary(**conn, s.id, "en", s.checksum, *summary));
        }
    }
    void remove_skill(const std::string& slug) {
        auto conn = commands::lock_db(app.state());
        ASSERT_TRUE(db::delete_skill(**conn, "id-" + slug));
    }
    void sql(const std::string& statement) {
        auto conn = commands::lock_db(app.state());
        ASSERT_TRUE((*conn)->execute_batch(statement));
    }
    int64_t count(const std::string& query) {
        auto conn = commands::lock_db(app.state());
        // A failed query is reported and gives -1, which no COUNT(*) can equal.
        auto n = db::query_row(**conn, query, [](const auto& row) { return row.column_int64(0); });
        EXPECT_TRUE(n) << n.error().display();
        return n.value_or(-1);
    }

    json ok(std::string_view command, const json& args = json::object()) {
        auto reply = app.call(command, args.dump());
        // The message is built only when the expectation fails, so error() is not touched on a
        // successful reply.
        EXPECT_TRUE(reply) << command << " " << args.dump() << ": " << reply.error();
        // After a failure the caller gets null and goes on to its own comparisons.
        return reply ? json::parse(*reply) : json();
    }
    std::string err(std::string_view command, const json& args = json::object()) {
        auto reply = app.call(command, args.dump());
        EXPECT_FALSE(reply) << command << " answered " << reply.value_or("");
        return reply ? "" : reply.error();
    }

    // Tests call this again before a later run to change what the service says.
    void answer_with(const char* path, const json& body) {
        peers.answer(path, fake::Answer{200, {{"Content-Type", "application/json"}}, body.dump(), std::nullopt});
    }
    std::vector<json> bodies(const char* path) {
        std::vector<json> out;
        for (const auto& request : peers.requests(path)) {
            // The refusal is dereferenced only when there is one, as the message is evaluated on
            // failure alone.
            EXPECT_EQ(request.refusal, std::nullopt) << *request.refusal;
            out.push_back(json::parse(request.body));
        }
        return out;
    }
};

TEST_F(SkillMapCommands, AnEmptyLibraryIsMappedWithoutARequest) {
    const json fresh = ok("analyze_skill_map");
    // No service was asked, so this id is made locally; the second run has to get a different one.
    EXPECT_EQ(fresh["analysis_id"].get<std::string>().size(), 36u);
    EXPECT_EQ(fresh["taxonomy_version"], 0);
    EXPECT_EQ(fresh["locale"], "en-US");
    EXPECT_EQ(fresh["total_skills"], 0);
    EXPECT_EQ(fresh["categories"], json::array());
    // The map of an empty library is answered but not stored.
    EXPECT_EQ(ok("get_skill_analysis"), nullptr);

    {
        // The block lets go of the database before the next command needs it.
        auto conn = commands::lock_db(app.state());
        const SkillAnalysis kept{"kept", 3, "en-US", 2, {}, "2025-01-01T00:00:00+00:00"};
        ASSERT_TRUE(db::save_skill_analysis_snapshot(**conn, kept));
    }
    const json again = ok("analyze_skill_map", {{"locale", "en"}});
    // The stored map's version is carried over to the new empty one, where the first run had only
    // 0 to give.
    EXPECT_EQ(again["taxonomy_version"], 3);
    EXPECT_NE(again["analysis_id"], fresh["analysis_id"]);
    // Just the snapshot saved by hand: the second local map was not filed either.
    EXPECT_EQ(count("SELECT COUNT(*) FROM skill_analysis_snapshots"), 1);
    EXPECT_TRUE(peers.requests(kAnalyze).empty());
}

TEST_F(SkillMapCommands, RunsSendTheLibraryAndThePreviousMapTrimmedToIt) {
    SkillHumanSummary empty_lists;
    // With only the tagline filled in, the summary is still sent, as empty lists and an empty
    // one_liner; the tagline itself stays out of the request.
    empty_lists.tagline = "not sent";
    empty_lists.generated_locale = "en-US";
    empty_lists.summary_version = std::string(db::kSummarySchemaVersion);
    // Added out of order on purpose of the comparison below, where the request lists alpha, beta
    // and gamma.
    add_skill("beta", "beta", empty_lists);
    add_skill("alpha", "Alpha");
    add_skill("gamma", "gamma");

    // The answer comes back as sent, its own total included.
    const json first = analysis("a1", 2, "en-US",
                                {category("c1", {member("alpha", "c1"), member("Beta", "c1")}),
                                 category("c2", {member("gamma", "c2"), member("beta", "c2")}),
                                 category("c3", {member("gamma", "c3")})});
    answer_with(kAnalyze, first);
    EXPECT_EQ(ok("analyze_skill_map", {{"locale", "en"}}), first);
    // A reader asking for "en-GB" gets the map filed as "en-US".
    EXPECT_EQ(ok("get_skill_analysis", {{"locale", "en-GB"}}), first);

    remove_skill("gamma");
    const json second = analysis("a2", 2, "en-US", {category("c1", {member("alpha", "c1")})});
    answer_with(kAnalyze, second);
    EXPECT_EQ(ok("analyze_skill_map", {{"locale", "en"}}), second);

    const std::vector<json> sent = bodies(kAnalyze);
    ASSERT_EQ(sent.size(), 2u);
    // Compared as text, which also pins the key order and shows that a skill without a summary has
    // no summary key at all, not a null one.
    EXPECT_EQ(peers.requests(kAnalyze)[0].body,
              R"({"locale":"en-US","previous_analysis":null,"skills":[)"
              R"({"description":"About alpha","id":"id-alpha","name":"Alpha","slug":"alpha"},)"
              R"({"description":"About beta","id":"id-beta","name":"beta","slug":"beta","summary":{"best_for":[],)"
              R"("capabilities":[],"keywords":[],"one_liner":"","outputs":[],"requirements":[]}},)"
              R"({"description":"About gamma","id":"id-gamma","name":"gamma","slug":"gamma"}]})");
    // What is left of the first map once gamma is gone: c1 loses "Beta", which differs in case
    // from the slug beta, c2 loses gamma, and c3 is dropped because it has no member left. The
    // total goes from 99 to 2.
    json trimmed = analysis("a1", 2, "en-US",
                            {category("c1", {member("alpha", "c1")}), category("c2", {member("beta", "c2")})});
    trimmed["total_skills"] = 2;
    EXPECT_EQ(sent[1]["previous_analysis"], trimmed);
    EXPECT_EQ(sent[1]["skills"].size(), 2u);
}

TEST_F(SkillMapCommands, WhatIsKeptAndWhereItIsFiled) {
    add_skill("alpha", "alpha");
    const json one = json::array({category("c", {member("alpha", "c")})});
    json no_time = analysis("t1", 1, "en-US", one);
    no_time.erase("analyzed_at");
    const struct {
        const char* name;
        json answer;
        const char* locale;
        std::optional<std::string> error;
        int64_t stored;  // snapshots afterwards
    } cases[] = {
        {"a blank id", analysis(" \t", 1, "en-US", one), "en", std::nullopt, 0},
        {"no categories", analysis("k1", 1, "en-US", json::array()), "en", std::nullopt, 0},
        {"no analyzed_at", no_time, "en", kParseFailure, 0},
        {"a Chinese answer to an English request", analysis("z1", 1, "zh-CN", one), "en", std::nullopt, 1},
        {"the same id again", analysis("z1", 5, "zh-CN", one), "zh",
         "Database error: UNIQUE constraint failed: skill_analysis_snapshots.id", 1},
        {"version 2", analysis("v2", 2, "en-US", one), "en", std::nullopt, 2},
        {"version 1, accepted later", analysis("v1", 1, "", one), "en", std::nullopt, 3},
    };
    // The stored column is a running total over the rows, so a row that files nothing repeats the
    // number before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer_with(kAnalyze, c.answer);
        if (c.error) {
            EXPECT_EQ(err("analyze_skill_map", {{"locale", c.locale}}), *c.error);
        } else {
            // A blank id or an empty category list only keeps the answer from being stored; the
            // caller still receives it unchanged.
            EXPECT_EQ(ok("analyze_skill_map", {{"locale", c.locale}}), c.answer);
        }
        EXPECT_EQ(count("SELECT COUNT(*) FROM skill_analysis_snapshots"), c.stored);
    }
    // Asked for with "en" but answered as zh-CN: the locale of the answer decides where the map is
    // filed.
    EXPECT_EQ(ok("get_skill_analysis", {{"locale", "zh"}})["analysis_id"], "z1");
    // The second z1, with version 5, failed on the unique id and left the first row as it was.
    EXPECT_EQ(ok("get_skill_analysis", {{"locale", "zh"}})["taxonomy_version"], 1);
    // Version 2 is returned although version 1 was accepted after it.
    EXPECT_EQ(ok("get_skill_analysis", {{"locale", "en"}})["analysis_id"], "v2");
    // Each row cost one request, including the two that ended in an error.
    EXPECT_EQ(bodies(kAnalyze).size(), std::size(cases));
}

// Counts what the shell is told: the tray rebuilds on each.
struct CountingListener final : commands::LoadoutChangeListener {
    void loadouts_changed(framework::AppHandle&) override { ++changes; }
    int changes = 0;
};

// The generation runs, with the shell's listener watched.
class LoadoutGeneration : public SkillMapCommands {
protected:
    // Runs before the test body, so notices are counted from the first command on. The application
    // has to use this very object, as tray_builds reads its counter.
    void SetUp() override { app.app().manage<commands::LoadoutChangeListener>(listener); }
    int tray_builds() { return listener.changes; }
    // Looks up the id the application gave a loadout. An unknown name fails the test and gives an
    // empty id.
    std::string loadout_id(const std::string& name) {
        for (const json& loadout : ok("list_loadouts")) {
            if (loadout["name"] == name) return loadout["id"];
        }
        ADD_FAILURE() << "no loadout " << name;
        return "";
    }

    CountingListener listener;
};

TEST_F(LoadoutGeneration, EachSituationAnswersAndRecordsAsItShould) {
    struct Expect {
        const char* status;
        const char* reason;
        const char* mode;
        size_t changed;
        size_t focus;
        const char* message;
    };
    // The steps form one story on one database. The fourth creates Pair, the fifth renames the
    // manual loadout, the sixth tries to change both, and the removal near the end takes away the
    // skill added in the sixth.
    const struct Step {
        const char* name;
        std::function<void()> before;
        std::optional<json> plan;  // scripted answer; none: no request expected
        const char* locale;
        std::optional<Expect> expect;  // none: the error below
        std::string error;
        // Whether the run renews the stored organization state, and whether it notifies the
        // listener. A run can do the first without the second, when it only takes note of the
        // current loadouts.
        bool recorded;
        bool tray;
    } steps[] = {
        {"an empty library", [] {}, std::nullopt, "en",
         Expect{"no_changes", "loadout_changes_acknowledged", "incremental", 0, 0, "There are no Skills to organize"},
         "", true, false},
        {"the run after it", [] {}, std::nullopt, "en",
         Expect{"no_changes", "nothing_changed", "unchanged", 0, 0,
                "No Skills or Loadouts changed since the last organization run"},
         "", false, false},
        {"an empty library in Chinese", [] {}, std::nullopt, "zh",
         Expect{"no_changes", "loadout_changes_acknowledged", "incremental", 0, 0, "当前没有需要整理的技能"}, "",
         true, false},
        {"a plan creating a loadout with an unknown slug",
         [&] {
             add_skill("alpha", "alpha");
             add_skill("beta", "beta");
             add_skill("gamma", "gamma");
             // gamma sits in a manual loadout and still counts among the three changed skills of
             // this run.
             ok("create_loadout", {{"request", {{"name", "Mine"}, {"skillIds", {"id-gamma"}}}}});
         },
         json{{"generation_id", "g1"}, {"total_skills", 3}, {"generated_at", "t"}, {"message", "Two together"},
              {"creates", {{{"id", "b1"}, {"name", "Pair"}, {"goal", "Pairs"}, {"why_useful", "w"},
                            {"skill_slugs", {"beta", "nope", "alpha"}}}}}},
         "en", Expect{"changed", "incremental_changed", "incremental", 3, 3, "Two together"}, "", true, true},
        {"only a manual loadout renamed",
         [&] {
             // Mine comes before Pair in the list; the check after the loop finds Pair at index 1
             // for the same reason.
             const json mine = ok("list_loadouts")[0];
             ok("update_loadout", {{"request", {{"id", mine["id"]}, {"name", "Mine, renamed"}}}});
         },
         std::nullopt, "en",
         Expect{"no_changes", "loadout_changes_acknowledged", "unchanged", 0, 0,
                "The current Loadouts are recorded; no AI reorganization is needed"},
         "", true, false},
        {"a plan updating a manual loadout",
         [&] { add_skill("delta", "delta"); },
         json{{"generation_id", "g2"}, {"total_skills", 4}, {"generated_at", "t"},
              {"creates", {{{"id", "b2"}, {"name", "New"}, {"goal", "g"}, {"why_useful", "w"},
                            {"skill_slugs", {"delta"}}}}},
              {"updates", {{{"loadout_id", "Pair"}, {"add_skill_slugs", {"delta"}}},
                           {{"loadout_id", "Mine, renamed"}, {"add_skill_slugs", {"delta"}}}}}},
         "en", std::nullopt, "Invalid input: AI organization cannot change a manual Loadout", false, false},
        {"a plan without generated_at", [] {},
         json{{"generation_id", "g3"}, {"total_skills", 4}}, "en", std::nullopt, kParseFailure, false, false},
        {"a plan without suggestions", [] {},
         json{{"generation_id", "g4"}, {"total_skills", 4}, {"generated_at", "t"}, {"message", "计划"}}, "en",
         Expect{"no_changes", "no_incremental_suggestion", "incremental", 1, 1, "计划"}, "", true, false},
        {"a skill outside every loadout removed", [&] { remove_skill("delta"); }, std::nullopt, "en",
         Expect{"no_changes", "loadout_changes_acknowledged", "unchanged", 0, 0, "There are no Skills to organize"},
         "", true, false},
        {"the run after that", [] {}, std::nullopt, "en",
         Expect{"no_changes", "nothing_changed", "unchanged", 0, 0,
                "No Skills or Loadouts changed since the last organization run"},
         "", false, false},
    };

    std::vector<std::string> ids;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.before();
        // The fake keeps the requests of earlier steps, so only the difference tells what this
        // step sent.
        const size_t requests_before = peers.requests(kGenerate).size();
        if (step.plan) {
            json plan = *step.plan;
            // Updates name their loadout by its name here; the id is known only now.
            if (plan.contains("updates")) {
                for (json& update : plan["updates"]) update["loadout_id"] = loadout_id(update["loadout_id"]);
            }
            answer_with(kGenerate, plan);
        }
        // Marks the rows already there. A run that records writes a new organized_at, so a row
        // without the mark gives it away; where no row exists yet this changes nothing, and the
        // row the run adds is counted just the same.
        sql("UPDATE loadout_organization_state SET organized_at = 'old'");
        // Both baselines are read after before(), whose own create and update commands may change
        // the list or notify the listener.
        const std::string loadouts_before = ok("list_loadouts").dump();
        const int builds_before = tray_builds();

        if (step.expect) {
            const json result = ok("generate_loadouts", {{"locale", step.locale}});
            EXPECT_EQ(result["status"], step.expect->status);
            EXPECT_EQ(result["reason"], step.expect->reason);
            EXPECT_EQ(result["organization_mode"], step.expect->mode);
            // In the step without suggestions this is 1: delta was added two steps earlier, and
            // neither of the failed runs since then recorded it as seen.
            EXPECT_EQ(result["changed_skill_count"], step.expect->changed);
            EXPECT_EQ(result["focus_skill_count"], step.expect->focus);
            EXPECT_EQ(result["message"], step.expect->message);
            ids.push_back(result["generation_id"]);
            if (step.plan) {
                // A plan's own generation id is passed through; answers made locally bring a new
                // one.
                EXPECT_EQ(result["generation_id"], (*step.plan)["generation_id"]);
            }
            // A run that tells the listener nothing has created and updated nothing, and both
            // lists are then present as empty arrays.
            if (!step.tray) {
                EXPECT_EQ(result["created"], json::array());
                EXPECT_EQ(result["updated"], json::array());
            }
        } else {
            EXPECT_EQ(err("generate_loadouts", {{"locale", step.locale}}), step.error);
            // A refused plan leaves nothing behind. The one that touches the manual loadout also
            // creates New and extends Pair, and neither change may show.
            EXPECT_EQ(ok("list_loadouts").dump(), loadouts_before);
        }
        // A step without a plan has to be answered locally, while a plan that is refused or cannot
        // be parsed still costs its one request.
        EXPECT_EQ(peers.requests(kGenerate).size(), requests_before + (step.plan ? 1 : 0));
        EXPECT_EQ(count("SELECT COUNT(*) FROM loadout_organization_state WHERE organized_at <> 'old'"),
                  step.recorded ? 1 : 0);
        EXPECT_EQ(tray_builds(), builds_before + (step.tray ? 1 : 0));
    }

    // The created loadout, and a fresh generation id for every local answer.
    const json pair = ok("list_loadouts")[1];
    EXPECT_EQ(pair["name"], "Pair");
    // The plan names no icon, so this is the fallback.
    EXPECT_EQ(pair["icon"], "🎯");
    EXPECT_EQ(pair["source"], "ai_generated");
    EXPECT_EQ(pair["scenario_goal"], "Pairs");
    EXPECT_EQ(pair["generation_id"], "g1");
    // The plan listed beta, nope and alpha: the unknown slug is dropped and the others keep their
    // order.
    EXPECT_EQ(pair["skill_names"], json({"beta", "alpha"}));
    // std::unique finds only neighbouring duplicates, hence the sort; it returns end() when there
    // are none.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
    // One for each of the plans g1 to g4, of which g2 and g3 ended in errors.
    EXPECT_EQ(bodies(kGenerate).size(), 4u);
}

TEST_F(LoadoutGeneration, TheFirstRequestSendsEverySkillInFocusAndTheLoadoutsInListOrder) {
    SkillHumanSummary summary;
    summary.one_liner = "Betas";
    // Out of alphabetical order, to show in the request that keywords are sent as they were
    // stored.
    summary.keywords = {"b", "a"};
    summary.generated_locale = "en-US";
    summary.summary_version = std::string(db::kSummarySchemaVersion);
    add_skill("beta", "Beta", summary);
    add_skill("alpha", "alpha");
    // The two names tell the place in the list, not the time of creation: Zed is made first and
    // then moved behind Ace by its sort_order of 9.
    const json later = ok("create_loadout", {{"request", {{"name", "Zed"}, {"skillIds", {"id-beta", "id-alpha"}}}}});
    const json first = ok("create_loadout", {{"request", {{"name", "Ace"}, {"skillIds", json::array()}}}});
    // Both literals form one batch, and the semicolon inside the first separates the statements.
    // Source and goal are written straight to the table so that Ace looks like a generated
    // loadout.
    sql("UPDATE loadouts SET sort_order = 9 WHERE name = 'Zed';"
        "UPDATE loadouts SET source = 'ai_generated', scenario_goal = 'Aim' WHERE name = 'Ace'");
    // The plan suggests nothing, as only the request matters here.
    answer_with(kGenerate, {{"generation_id", "g"}, {"total_skills", 2}, {"generated_at", "t"}});
    ok("generate_loadouts", {{"locale", "en"}});

    const auto requests = peers.requests(kGenerate);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].refusal, std::nullopt);
    // The changed and focus lists and the skills are in alphabetical order, while Zed's own slugs
    // keep the order beta, alpha in which they were given. Zed has no goal and its key is left
    // out; Ace sends an empty slug list.
    EXPECT_EQ(requests[0].body,
              R"({"changed_skill_slugs":["alpha","beta"],"existing_loadouts":[)"
              R"({"goal":"Aim","id":")" + first["loadout"]["id"].get<std::string>() +
                  R"(","name":"Ace","skill_slugs":[],"source":"ai_generated"},)"
                  R"({"id":")" + later["loadout"]["id"].get<std::string>() +
                  R"(","name":"Zed","skill_slugs":["beta","alpha"],"source":"manual"}],)"
                  R"("focus_skill_slugs":["alpha","beta"],"locale":"en-US","organization_mode":"incremental",)"
                  R"("skills":[{"description":"About alpha","id":"id-alpha","name":"alpha","slug":"alpha"},)"
                  R"({"description":"About beta","id":"id-beta","name":"Beta","slug":"beta","summary":{"best_for":[],)"
                  R"("capabilities":[],"keywords":["b","a"],"one_liner":"Betas","outputs":[],"requirements":[]}}]})");
}

TEST_F(LoadoutGeneration, OtherCommandsAnswerWhileTheServiceIsAsked) {
    add_skill("alpha", "alpha");
    const std::pair<const char*, const char*> tasks[] = {{kAnalyze, "analyze_skill_map"},
                                                         {kGenerate, "generate_loadouts"}};
    for (const auto& [path, command] : tasks) {
        SCOPED_TRACE(command);
        fake::PathScript hold;
        // Keeps the service from answering until release, so the command is surely in the middle
        // of its request while the others run.
        hold.hold = true;
        peers.script(path, hold);
        std::optional<framework::Reply> answer;
        // A structured binding cannot be captured by a plain [&] in C++17, hence the copy of
        // command. answer is written on this thread and read only after the join.
        std::thread task([&, command = command] { answer = app.call(command, R"({"locale":"en"})"); });
        // Without this wait the commands below could finish before the task had asked the service
        // at all.
        ASSERT_TRUE(peers.wait_for_requests(path, 1));
        // Were the waiting command to hold the database, this call would block and the release
        // further down would not be reached.
        EXPECT_EQ(ok("list_vault_skills").size(), 1u);
        // The two rounds share one database, so the path keeps their loadout names apart.
        const std::string name = std::string("While ") + path;
        const json created = ok("create_loadout", {{"request", {{"name", name}, {"skillIds", json::array()}}}});
        EXPECT_EQ(created["loadout"]["name"], name);
        bool listed = false;
        // Reads the new loadout back while the request is still open, so the write must have been
        // stored and not merely answered.
        for (const json& loadout : ok("list_loadouts")) listed = listed || loadout["id"] == created["loadout"]["id"];
        EXPECT_TRUE(listed);
        peers.release(path);
        task.join();
        // Checks two things: that the thread left a reply, and that the held command ended in
        // success once released.
        ASSERT_TRUE(answer && *answer) << (answer ? answer->error() : "no answer");
    }
}

}  // namespace
}  // namespace dornavelt
