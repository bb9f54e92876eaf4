/*
 * Drives the background job that fetches skill summaries, along with the commands that start it,
 * report on it or go around it. Each test sets up skills through real command calls, scripts how
 * the fake service answers, lets background work drain, then compares three records: the status
 * events, the requests the service received, and the stored taglines. Events are compared as exact
 * JSON texts in exact order, so a changed step in the job's progress shows up here. Waiting for
 * the tasks must come before reading final events or taglines, because the job runs on after the
 * command that started it has replied.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_fixture.hpp"
#include "util/json_forms.hpp"
#include "commands/summary_job.hpp"
#include "online_fixture.hpp"
#include "services/skill_map/client.hpp"
#include "skill_fixture.hpp"

namespace dornavelt {
namespace {

using fake::Answer;
using fake::PathScript;
using nlohmann::json;

constexpr const char* kPath = "/api/v1/skills/summarize";

// Builds the expected text with the same serialiser the product code offers, so replies and events
// can be compared as plain strings. An empty current leaves the optional id unset, which is the
// state between two skills and at the end of a run.
std::string status(bool running, uint64_t total, uint64_t completed, uint64_t failed, const std::string& current = {}) {
    SkillSummaryJobStatus status;
    status.running = running;
    status.total = total;
    status.completed = completed;
    status.failed = failed;
    if (!current.empty()) status.current_skill_id = current;
    return to_json_text(status);
}

// Members are built in the order declared and destroyed in reverse, so online_ is set up before
// app_ starts and outlives it. Keep that order if you add members.
class SummaryJob : public ::testing::Test {
protected:
    // Imports skills of these names without reaching the service (without a key the job their import would start
    // does not start), and forgets any events.
    std::vector<std::string> add_skills(const std::vector<std::string>& names) {
        // Held until the function returns, which is after wait_for_tasks, so a start made by the
        // import finds no key however late it runs.
        testing::ScopedEnv no_key("DORNAVELT_API_SIGNING_KEY", nullptr);
        json plans = json::array();
        for (const auto& name : names) {
            const auto folder = testing::make_skill(app_.dir() / "sources" / name, name);
            plans.push_back({{"candidatePath", folder.string()}, {"action", "import"}});
        }
        auto results = app_.call("batch_import_skills", json{{"plans", plans}}.dump());
        // Must come before the event count is taken below, otherwise an event from a late task
        // would be reported as new to the test.
        app_.app().wait_for_tasks();
        EXPECT_TRUE(results) << results.error();
        std::vector<std::string> ids;
        // The ids keep the order of the names passed in, and tests rely on it: ids[0] is the first
        // name, which is also the skill the job takes first.
        for (const auto& result : json::parse(*results)) ids.push_back(result["skill"]["id"]);
        seen_events_ = app_.app().events().size();
        return ids;
    }

    // The job's events since the last call, as payload texts.
    std::vector<std::string> new_events() {
        // seen_events_ is an index into the app's growing event list; each call reads from there
        // to the end and moves it on. An event with any other name fails the test, so a test that
        // calls this also proves that nothing else was emitted.
        std::vector<std::string> payloads;
        const auto events = app_.app().events();
        for (std::size_t i = seen_events_; i < events.size(); ++i) {
            EXPECT_EQ(events[i].name, commands::kSummaryJobEvent);
            payloads.push_back(events[i].payload_json);
        }
        seen_events_ = events.size();
        return payloads;
    }

    framework::Reply start(std::string_view args = "{}") { return app_.call("start_pending_skill_summaries", args); }
    // Skill ids in the order the service was asked, with repeats kept. Failed requests and those
    // made by a refresh count too, and the list covers the whole test, not just the latest run.
    std::vector<std::string> asked_ids() {
        std::vector<std::string> ids;
        for (const auto& request : online_.peers().requests(kPath)) ids.push_back(json::parse(request.body)["skill"]["id"]);
        return ids;
    }
    // Reads the stored summary back through the detail command. A result of nullopt means the
    // skill has no summary in that locale, even if it has one in the other.
    std::optional<std::string> tagline(const std::string& id, std::string_view locale = "en") {
        auto detail = app_.call("get_skill_detail", json{{"skillId", id}, {"locale", locale}}.dump());
        EXPECT_TRUE(detail) << detail.error();
        const json summary = json::parse(*detail)["skill"]["summary"];
        if (summary.is_null()) return std::nullopt;
        return summary["tagline"].get<std::string>();
    }

    testing::OnlineEnv online_;
    testing::TestApp app_;
    std::size_t seen_events_ = 0;
};

TEST_F(SummaryJob, EmptyLibraryStartsAndFinishes) {
    // The reply is a snapshot taken before pending skills are counted, so its total is zero here
    // and also in runs that do have work.
    EXPECT_EQ(start(), status(true, 0, 0, 0));
    app_.app().wait_for_tasks();
    // With nothing pending the run goes straight from its first event to its last; no event
    // announces a total.
    EXPECT_EQ(new_events(), (std::vector<std::string>{status(true, 0, 0, 0), status(false, 0, 0, 0)}));
    EXPECT_EQ(app_.call("get_skill_summary_job_status"), status(false, 0, 0, 0));
}

TEST_F(SummaryJob, OneSkillIsSummarisedForTheRunsLocaleOnly) {
    const auto ids = add_skills({"Solo"});
    EXPECT_EQ(start(R"({"locale":"zh"})"), status(true, 0, 0, 0));
    app_.app().wait_for_tasks();
    // The pattern of a run: started, total known, skill taken up, skill counted with the current
    // id cleared, finished. The last event keeps the counts and only turns running off, and the
    // status command goes on reporting them.
    EXPECT_EQ(new_events(), (std::vector<std::string>{status(true, 0, 0, 0), status(true, 1, 0, 0),
                                                       status(true, 1, 0, 0, ids[0]), status(true, 1, 1, 0),
                                                       status(false, 1, 1, 0)}));
    EXPECT_EQ(app_.call("get_skill_summary_job_status"), status(false, 1, 1, 0));
    EXPECT_EQ(tagline(ids[0], "zh"), "Solo at a glance");
    EXPECT_EQ(tagline(ids[0], "en"), std::nullopt);
}

TEST_F(SummaryJob, AFailedSkillIsAskedOnceAndRetriedByTheNextStart) {
    const auto ids = add_skills({"Alpha", "Beta", "Gamma"});
    PathScript second_fails;
    // Requests are counted on this path, so the second one is Beta's. The failure must not end the
    // run: Gamma is still asked, and the run closes with 2 completed and 1 failed out of 3.
    second_fails.fail_nth = 2;
    online_.peers().script(kPath, second_fails);
    start();
    app_.app().wait_for_tasks();
    EXPECT_EQ(new_events(), (std::vector<std::string>{
                                status(true, 0, 0, 0), status(true, 3, 0, 0), status(true, 3, 0, 0, ids[0]),
                                status(true, 3, 1, 0), status(true, 3, 1, 0, ids[1]), status(true, 3, 1, 1),
                                status(true, 3, 1, 1, ids[2]), status(true, 3, 2, 1), status(false, 3, 2, 1)}));
    EXPECT_EQ(asked_ids(), ids);

    // The counters start again from zero, and the total is 1 because Alpha and Gamma already have
    // summaries. The script fails only the second request, so Beta's retry, the fourth on this
    // path, succeeds.
    start();
    app_.app().wait_for_tasks();
    EXPECT_EQ(new_events(), (std::vector<std::string>{status(true, 0, 0, 0), status(true, 1, 0, 0),
                                                       status(true, 1, 0, 0, ids[1]), status(true, 1, 1, 0),
                                                       status(false, 1, 1, 0)}));
    EXPECT_EQ(asked_ids(), (std::vector<std::string>{ids[0], ids[1], ids[2], ids[1]}));
}

TEST_F(SummaryJob, ASkillWithoutItsSkillMdFailsWithoutARequest) {
    const auto ids = add_skills({"Gone"});
    const json skill = json::parse(*app_.call("list_vault_skills"))[0];
    // The file is removed from the Vault's copy of the skill, whose path the listing gives, and
    // not from the source folder it was imported from.
    std::filesystem::remove(std::filesystem::path(skill["vault_path"].get<std::string>()) / "SKILL.md");
    // The second pass shows that a local failure leaves the skill pending: it is counted and fails
    // again in a fresh run instead of being dropped.
    for (int run = 0; run < 2; ++run) {
        start();
        app_.app().wait_for_tasks();
        EXPECT_EQ(new_events(), (std::vector<std::string>{status(true, 0, 0, 0), status(true, 1, 0, 0),
                                                           status(true, 1, 0, 0, ids[0]), status(true, 1, 0, 1),
                                                           status(false, 1, 0, 1)}));
    }
    // Asked without a path, so a request to any endpoint would fail this.
    EXPECT_TRUE(online_.peers().requests().empty());
}

// While the job waits on the service, the library stays usable, a second start only reports, and a skill
// imported meanwhile joins the same run.
TEST_F(SummaryJob, WhileARequestIsHeld) {
    const auto ids = add_skills({"Alpha", "Beta"});
    PathScript hold_first;
    hold_first.hold_nth = 1;
    online_.peers().script(kPath, hold_first);
    start();
    // From here the job is known to be stuck on Alpha, which makes the status expected below
    // exact. Without this wait the second start could reply with an earlier state.
    ASSERT_TRUE(online_.peers().wait_for_requests(kPath, 1));
    const std::size_t events_before = app_.app().events().size();

    // Runs the command on its own thread so that one blocked behind the held request is reported
    // by name. The time limit only records the failure; get() still waits for the reply.
    const auto answers_soon = [&](std::string_view command, std::string args) {
        auto call = std::async(std::launch::async, [&, command, args] { return app_.call(command, args); });
        EXPECT_EQ(call.wait_for(std::chrono::seconds(20)), std::future_status::ready) << command;
        return call.get();
    };
    // The reply describes the run already under way, with Alpha current and a total of 2. The zh
    // locale given here has no effect on that run, as the header check at the end confirms.
    EXPECT_EQ(answers_soon("start_pending_skill_summaries", R"({"locale":"zh"})"), status(true, 2, 0, 0, ids[0]));
    EXPECT_EQ(app_.app().events().size(), events_before);
    EXPECT_TRUE(answers_soon("list_vault_skills", "{}"));
    // Only the first request on the path is held, so this second one is answered at once and Beta
    // gets its summary ahead of the job.
    const auto refreshed = answers_soon("refresh_skill_summary", json{{"skillId", ids[1]}}.dump());
    EXPECT_TRUE(refreshed) << refreshed.error();
    const auto folder = testing::make_skill(app_.dir() / "sources" / "Late", "Late");
    const auto late = answers_soon("import_skill", json{{"candidatePath", folder.string()}}.dump());
    ASSERT_TRUE(late) << late.error();
    const std::string late_id = json::parse(*late)["id"];
    EXPECT_EQ(online_.peers().requests(kPath).size(), 2u);  // the job's one and the refresh

    online_.peers().release(kPath);
    app_.app().wait_for_tasks();
    // Late raises the total from 2 to 3 only after both skills of the first batch are done, and
    // running stays true across the two batches. The refresh of Beta adds no event of its own.
    EXPECT_EQ(new_events(), (std::vector<std::string>{
                                status(true, 0, 0, 0), status(true, 2, 0, 0), status(true, 2, 0, 0, ids[0]),
                                status(true, 2, 1, 0), status(true, 2, 1, 0, ids[1]), status(true, 2, 2, 0),
                                status(true, 3, 2, 0), status(true, 3, 2, 0, late_id), status(true, 3, 3, 0),
                                status(false, 3, 3, 0)}));
    // Beta was summarised by the refresh before its turn, so the job asked for Alpha, Beta and, in a second
    // batch, Late; every request in the locale of the first start.
    EXPECT_EQ(asked_ids(), (std::vector<std::string>{ids[0], ids[1], ids[1], late_id}));
    for (const auto& request : online_.peers().requests(kPath)) EXPECT_EQ(*request.header("Accept-Language"), "en-US");
}

// A shutdown lets the skill under way finish and takes up no other.
TEST_F(SummaryJob, AStopEndsTheRunBetweenTwoSkills) {
    const auto ids = add_skills({"Alpha", "Beta", "Gamma"});
    PathScript hold_first;
    hold_first.hold_nth = 1;
    online_.peers().script(kPath, hold_first);
    start();
    ASSERT_TRUE(online_.peers().wait_for_requests(kPath, 1));
    // The stop has to be requested before the release; the other way round, the job could already
    // have moved on to Beta.
    app_.app().request_stop();
    online_.peers().release(kPath);
    app_.app().wait_for_tasks();
    // The total stays at 3 with 1 completed and 0 failed: skills the stop left untouched are not
    // counted as failures.
    EXPECT_EQ(new_events(), (std::vector<std::string>{status(true, 0, 0, 0), status(true, 3, 0, 0),
                                                       status(true, 3, 0, 0, ids[0]), status(true, 3, 1, 0),
                                                       status(false, 3, 1, 0)}));
    EXPECT_EQ(asked_ids(), (std::vector<std::string>{ids[0]}));
    EXPECT_EQ(tagline(ids[0]), "Alpha at a glance");
}

// The library is listed without the lock that every command waits for: the job reaches the service while a
// command holds that lock, and stores its summary once the lock is let go.
TEST_F(SummaryJob, ListsTheLibraryWhileACommandHoldsTheLock) {
    const auto ids = add_skills({"Alpha"});
    {
        // The inner block ends the lock's life before wait_for_tasks. Waiting inside it would
        // never finish, since the job needs this lock to store Alpha's summary.
        auto db = app_.state().db.lock();
        ASSERT_TRUE(db);
        start();
        ASSERT_TRUE(online_.peers().wait_for_requests(kPath, 1));
    }
    app_.app().wait_for_tasks();
    EXPECT_EQ(new_events().back(), status(false, 1, 1, 0));
    EXPECT_EQ(tagline(ids[0]), "Alpha at a glance");
}

TEST_F(SummaryJob, ImportsStartItUnlessNothingWasImported) {
    const auto folder = testing::make_skill(app_.dir() / "sources" / "Solo", "Solo");
    const json plan = {{"candidatePath", folder.string()}, {"action", "import"}};
    const json skip = {{"candidatePath", folder.string()}, {"action", "skip"}};

    // A batch made up only of skips changes nothing in the library, so it must not emit even the
    // pair of events an empty run would.
    ASSERT_TRUE(app_.call("batch_import_skills", json{{"plans", {skip}}}.dump()));
    app_.app().wait_for_tasks();
    EXPECT_TRUE(new_events().empty());

    // The locale of the import is handed on to the run it starts, which is why the summary is
    // found under zh.
    auto imported = app_.call("import_skill", json{{"candidatePath", folder.string()}, {"locale", "zh"}}.dump());
    ASSERT_TRUE(imported) << imported.error();
    app_.app().wait_for_tasks();
    EXPECT_EQ(new_events().back(), status(false, 1, 1, 0));
    EXPECT_EQ(tagline(json::parse(*imported)["id"], "zh"), "Solo at a glance");

    // Already in the Vault: skipped, so no start.
    ASSERT_TRUE(app_.call("batch_import_skills", json{{"plans", {plan}}}.dump()));
    app_.app().wait_for_tasks();
    EXPECT_TRUE(new_events().empty());

    const auto other = testing::make_skill(app_.dir() / "sources" / "Other", "Other");
    // One real import among the plans is enough to start the job.
    const json plans = {skip, {{"candidatePath", other.string()}, {"action", "import"}}};
    ASSERT_TRUE(app_.call("batch_import_skills", json{{"plans", plans}}.dump()));
    app_.app().wait_for_tasks();
    // Without a locale: Solo, summarised in Chinese only, is pending too.
    EXPECT_EQ(new_events().back(), status(false, 2, 2, 0));
}

TEST_F(SummaryJob, RefreshReplacesTheStoredSummaryWithoutEvents) {
    const auto ids = add_skills({"Solo"});
    ASSERT_TRUE(app_.call("refresh_skill_summary", json{{"skillId", ids[0]}}.dump()));
    EXPECT_EQ(tagline(ids[0]), "Solo at a glance");

    // Takes a genuine summary and changes only its tagline, so the scripted answer below has the
    // shape the client expects.
    json summary = json::parse(*app_.call("refresh_skill_summary", json{{"skillId", ids[0]}}.dump()));
    summary["tagline"] = "Second opinion";
    online_.peers().answer(kPath, Answer{200, {}, json{{"summary", summary}}.dump(), std::nullopt});
    auto refreshed = app_.call("refresh_skill_summary", json{{"skillId", ids[0]}}.dump());
    ASSERT_TRUE(refreshed) << refreshed.error();
    EXPECT_EQ(json::parse(*refreshed)["tagline"], "Second opinion");
    EXPECT_EQ(tagline(ids[0]), "Second opinion");

    // The message ends in a colon and a space because the answer's body is empty. The failed
    // refresh must leave the earlier summary in place, which the tagline check shows.
    online_.peers().answer(kPath, Answer{500, {}, "", std::nullopt});
    EXPECT_EQ(app_.call("refresh_skill_summary", json{{"skillId", ids[0]}}.dump()),
              framework::reply_error("HTTP error: API error 500 Internal Server Error: "));
    EXPECT_EQ(tagline(ids[0]), "Second opinion");

    // Taken before the call to show that an unknown id is turned down without a request going out.
    const std::size_t asked = online_.peers().requests().size();
    EXPECT_EQ(app_.call("refresh_skill_summary", R"({"skillId":"no-such-skill"})"),
              framework::reply_error("Invalid input: Skill not found: no-such-skill"));
    EXPECT_EQ(online_.peers().requests().size(), asked);
    EXPECT_TRUE(new_events().empty());
}

TEST_F(SummaryJob, RefreshStoresUnderTheMappedLocale) {
    // Surrounding spaces, letter case and underscores do not matter: " zh_TW " and "Zh_Hant_HK"
    // are both stored as zh. Another language such as fr, or no locale, ends up as en. Each case
    // has its own skill, so one case's summary cannot satisfy another's check.
    const std::pair<std::optional<std::string>, std::string_view> cases[] = {
        {" zh_TW ", "zh"}, {"Zh_Hant_HK", "zh"}, {"fr", "en"}, {std::nullopt, "en"}};
    const auto ids = add_skills({"S0", "S1", "S2", "S3"});
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& [locale, stored_as] = cases[i];
        json args = {{"skillId", ids[i]}};
        if (locale) args["locale"] = *locale;
        auto summary = app_.call("refresh_skill_summary", args.dump());
        ASSERT_TRUE(summary) << summary.error();
        EXPECT_TRUE(tagline(ids[i], stored_as)) << locale.value_or("(none)");
        // Also looks in the other locale, so a summary stored under both would fail.
        EXPECT_FALSE(tagline(ids[i], stored_as == "zh" ? "en" : "zh")) << locale.value_or("(none)");
    }
}

// Without an address or a key there is no service to ask: imports and starts leave the job idle, with nothing counted
// and no event, while a refresh still says what is missing.
TEST_F(SummaryJob, WithoutTheServiceSettingsNothingStartsOrFails) {
    std::vector<const char*> settings = {"DORNAVELT_API_SIGNING_KEY"};
    {
        // Unset only to see whether an address remains. If one does, removing the variable would
        // not take the service away, and that round is left out.
        testing::ScopedEnv unset("DORNAVELT_API_URL", nullptr);
        if (services::skill_map::get_base_url().empty()) settings.push_back("DORNAVELT_API_URL");  // no build default
    }
    for (const char* setting : settings) {
        SCOPED_TRACE(setting);
        testing::ScopedEnv unset(setting, nullptr);
        json plans = json::array();
        // The setting is part of each name, so a second round adds 20 new skills to the 20 already
        // there. They too are still pending, and the status must stay at zero all the same.
        for (int i = 0; i < 20; ++i) {
            const std::string name = std::string(setting) + "-skill-" + std::to_string(i);
            plans.push_back({{"candidatePath", testing::make_skill(app_.dir() / "sources" / name, name).string()},
                             {"action", "import"}});
        }
        ASSERT_TRUE(app_.call("batch_import_skills", json{{"plans", plans}}.dump()));
        app_.app().wait_for_tasks();
        EXPECT_EQ(start(), status(false, 0, 0, 0));
        app_.app().wait_for_tasks();
        EXPECT_EQ(app_.call("get_skill_summary_job_status"), status(false, 0, 0, 0));
        EXPECT_TRUE(new_events().empty());
    }
    EXPECT_TRUE(online_.peers().requests().empty());
    // The imports themselves succeed without the service: 20 skills for one setting, 40 for two.
    EXPECT_EQ(json::parse(*app_.call("list_vault_skills")).size(), 20 * settings.size());
}

TEST_F(SummaryJob, WithoutTheKeyNothingIsSentAndTheKeyIsNeverKept) {
    const auto ids = add_skills({"Alpha", "Beta"});
    {
        testing::ScopedEnv no_key("DORNAVELT_API_SIGNING_KEY", nullptr);
        // A refresh reports the missing key to its caller, whereas the start below just replies
        // with an idle status.
        EXPECT_EQ(app_.call("refresh_skill_summary", json{{"skillId", ids[0]}}.dump()),
                  framework::reply_error("HTTP error: Analysis service signing key is not configured"));
        EXPECT_EQ(start(), status(false, 0, 0, 0));
        app_.app().wait_for_tasks();
        EXPECT_TRUE(new_events().empty());
        EXPECT_TRUE(online_.peers().requests().empty());
    }
    // With the key: summaries, answers and events, none of which may hold it.
    std::vector<std::string> texts;
    texts.push_back(*app_.call("refresh_skill_summary", json{{"skillId", ids[0]}}.dump()));
    start();
    app_.app().wait_for_tasks();
    texts.push_back(*app_.call("list_vault_skills"));
    for (const auto& event : app_.app().events()) texts.push_back(event.payload_json);
    for (const auto& request : online_.peers().requests()) texts.push_back(request.body);
    // Reads every regular file under the app's folder once the work is done, so whatever was
    // written there during the run is searched as well.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(app_.dir().path())) {
        if (entry.is_regular_file()) texts.push_back(testing::read_file(entry.path()));
    }
    // One request from the refresh of Alpha and one from the job for Beta, as Alpha was no longer
    // pending. This also shows that the key was really in use before the texts are searched for
    // it.
    EXPECT_EQ(online_.peers().requests().size(), 2u);
    for (const auto& text : texts) EXPECT_EQ(text.find(fake::kTestSigningKey), std::string::npos);
}

}  // namespace
}  // namespace dornavelt
