#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app_fixture.hpp"
#include "commands/command_table.hpp"
#include "commands/db_lock.hpp"
#include "models/request_records.hpp"

namespace dornavelt::commands {
namespace {

using testing::TestApp;

// An absent value and JSON null both show as "none", since either leaves the optional empty.
std::string optional_text(const std::optional<std::string>& text) { return text ? *text : "none"; }

// Stand-ins bound to real rows of the table: each answers what it was given, so a case shows how the table read it.
CommandResult<std::string> echo_detail(std::string skill_id, std::optional<std::string> locale, AppState&) {
    return skill_id + "|" + optional_text(locale);
}
// The signed 64-bit limit lets -5 through, while 9223372036854775808, one above the largest
// int64_t, is refused as an invalid value.
CommandResult<std::string> echo_history(std::optional<int64_t> limit, AppState&) {
    return limit ? std::to_string(*limit) : "none";
}
// The limit is unsigned here: 18446744073709551615, the largest uint64_t, passes, but -5 is out of
// range and 1.0 is refused for its type although it is a whole number.
CommandResult<std::string> echo_search(std::string query, std::optional<uint64_t> limit, AppState&) {
    return query + "|" + (limit ? std::to_string(*limit) : "none");
}
// The agent is turned back into its wire text, so the answer proves which enum value was read. The
// string "openclaw" and the one-key map {"workbuddy":null} are both accepted forms.
CommandResult<std::string> echo_deploy(std::string skill_id, AgentId agent, AppState&) {
    return skill_id + "|" + std::string(wire_text(agent));
}
// State and app handle come from the CallContext, not from the JSON, so only the first three
// parameters have keys in the row. The keys pair with the parameters by position: swapping two of
// them would swap the ids in the echoed text.
CommandResult<std::string> echo_move(std::string loadout_id, std::string skill_id, MoveDirection direction, AppState&,
                                     framework::AppHandle&) {
    return loadout_id + "|" + skill_id + "|" + std::string(wire_text(direction));
}
// Returning the request itself shows each field as it was read. An array fills the fields in order
// and needs all six values, with null for an empty projectRoot. In an object, the misspelt
// "projectroot" counts as an unknown key, so projectRoot comes back null.
CommandResult<CreateTargetRequest> echo_create_target(CreateTargetRequest request, AppState&) { return request; }
// The locale is taken only so that the parameters match the row's two keys; the answer holds just
// the plans, with a missing renameTo written as null.
CommandResult<std::vector<ImportPlan>> echo_plans(std::vector<ImportPlan> plans, std::optional<std::string>, AppState&,
                                                  framework::AppHandle&) {
    return plans;
}
CommandResult<std::vector<std::string>> echo_paths(std::vector<std::string> paths, AppState&) { return paths; }
// Takes the connection lock and lets it go on return, touching no rows, so its answer depends only
// on whether the lock can be had. Success has no value and reaches the caller as null.
CommandResult<void> lock_targets(AppState& state) {
    auto db = lock_db(state);
    if (!db) return std::unexpected(db.error());
    return {};
}

// Each with the name and keys of the real row, so that the texts are those the page sees.
constexpr CommandRow kStandIns[] = {
    command<"get_skill_detail", Mode::Inline, &echo_detail, "skillId", "locale">(),
    command<"list_deployment_history", Mode::Inline, &echo_history, "limit">(),
    command<"search_market_skills", Mode::Task, &echo_search, "query", "limit">(),
    command<"deploy_skill_to_agent", Mode::Inline, &echo_deploy, "skillId", "agentId">(),
    command<"move_loadout_skill", Mode::Inline, &echo_move, "loadoutId", "skillId", "direction">(),
    command<"create_target", Mode::Inline, &echo_create_target, "request">(),
    command<"batch_import_skills", Mode::Task, &echo_plans, "plans", "locale">(),
    command<"scan_skill_dirs", Mode::Inline, &echo_paths, "paths">(),
    command<"list_targets", Mode::Inline, &lock_targets>(),
};

// Only the first key_count entries are copied, so two rows compare equal when they have the same
// keys in the same order and the same number of them.
std::vector<std::string_view> keys_of(const CommandRow& row) {
    return {row.keys.begin(), row.keys.begin() + static_cast<std::ptrdiff_t>(row.key_count)};
}

framework::Reply call_stand_in(TestApp& app, std::string_view name, std::string_view args) {
    for (const auto& stand_in : kStandIns) {
        if (stand_in.name != name) continue;
        // A stand-in that drifted from its real row would test texts the page never gets.
        const CommandRow* real = find_command(name);
        // The null check comes first, so a name without a real row fails the test instead of being
        // dereferenced. EXPECT is used because ASSERT cannot return from a function that has a
        // result; the call still goes ahead after a mismatch.
        EXPECT_TRUE(real && real->mode == stand_in.mode && keys_of(*real) == keys_of(stand_in)) << name;
        CallContext context{app.state(), app.app()};
        return stand_in.call(nlohmann::json::parse(args), context);
    }
    // A misspelt name in a case is reported here; the empty error reply only gives the function
    // something to return.
    ADD_FAILURE() << "no stand-in for " << name;
    return framework::reply_error("");
}

// Takes the reply as JSON text, so a string answer needs its own quotes: the text s|none is
// expected as "s|none" with them.
framework::Reply ok(std::string json) { return json; }
framework::Reply err(std::string text) { return framework::reply_error(std::move(text)); }

TEST(CommandTable, ReadsArgumentsInTheTablesOrderWithTheExactTexts) {
    TestApp app;
    // The variants must stand in the order the error text lists them, as the whole message is
    // compared.
    const std::string agents =
        "one of `claude`, `codex`, `gemini`, `cursor`, `openclaw`, `hermes`, `pi_agent`, `antigravity`, `trae`, "
        "`workbuddy`, `grok`, `custom`";
    const struct {
        const char* command;
        const char* args;
        framework::Reply expected;
    } cases[] = {
        {"get_skill_detail", R"({})",
         err("invalid args `skillId` for command `get_skill_detail`: command get_skill_detail missing required key "
             "skillId")},
        {"get_skill_detail", R"({"skillId":null})",
         err("invalid args `skillId` for command `get_skill_detail`: invalid type: null, expected a string")},
        {"get_skill_detail", R"({"skillId":7,"locale":"zh"})",
         err("invalid args `skillId` for command `get_skill_detail`: invalid type: integer `7`, expected a string")},
        {"get_skill_detail", R"({"skillId":"s","locale":null})", ok(R"("s|none")")},
        {"get_skill_detail", R"({"skillId":"s","locale":"zh"})", ok(R"("s|zh")")},
        {"get_skill_detail", R"({"skillId":"s","locale":["zh"]})",
         err("invalid args `locale` for command `get_skill_detail`: invalid type: sequence, expected a string")},
        // Unknown keys are ignored, whatever their value; a repeated key keeps its last value.
        {"get_skill_detail", R"({"skillId":"s","SkillId":1,"extra":{"deep":[1,{}]}})", ok(R"("s|none")")},
        {"get_skill_detail", R"({"skillId":"first","skillId":"second"})", ok(R"("second|none")")},
        {"list_deployment_history", R"({})", ok(R"("none")")},
        {"list_deployment_history", R"({"limit":-5})", ok(R"("-5")")},
        {"list_deployment_history", R"({"limit":2.5})",
         err("invalid args `limit` for command `list_deployment_history`: invalid type: floating point `2.5`, "
             "expected i64")},
        {"list_deployment_history", R"({"limit":9223372036854775808})",
         err("invalid args `limit` for command `list_deployment_history`: invalid value: integer "
             "`9223372036854775808`, expected i64")},
        {"list_deployment_history", R"({"limit":"5"})",
         err("invalid args `limit` for command `list_deployment_history`: invalid type: string \"5\", expected i64")},
        {"search_market_skills", R"({"query":"ab","limit":18446744073709551615})",
         ok(R"("ab|18446744073709551615")")},
        {"search_market_skills", R"({"query":"ab","limit":-5})",
         err("invalid args `limit` for command `search_market_skills`: invalid value: integer `-5`, expected u64")},
        {"search_market_skills", R"({"query":"ab","limit":1.0})",
         err("invalid args `limit` for command `search_market_skills`: invalid type: floating point `1.0`, expected "
             "u64")},
        {"search_market_skills", R"({"limit":5})",
         err("invalid args `query` for command `search_market_skills`: command search_market_skills missing "
             "required key query")},
        // skillId is read before agentId, so a missing skillId wins over a bad agent.
        {"deploy_skill_to_agent", R"({"agentId":"Claude"})",
         err("invalid args `skillId` for command `deploy_skill_to_agent`: command deploy_skill_to_agent missing "
             "required key skillId")},
        {"deploy_skill_to_agent", R"({"skillId":"s","agentId":"Claude"})",
         err("invalid args `agentId` for command `deploy_skill_to_agent`: unknown variant `Claude`, expected " +
             agents)},
        {"deploy_skill_to_agent", R"({"skillId":"s","agentId":""})",
         err("invalid args `agentId` for command `deploy_skill_to_agent`: unknown variant ``, expected " + agents)},
        {"deploy_skill_to_agent", R"({"skillId":"s"})",
         err("invalid args `agentId` for command `deploy_skill_to_agent`: command deploy_skill_to_agent missing "
             "required key agentId")},
        {"deploy_skill_to_agent", R"({"skillId":"s","agentId":"openclaw"})", ok(R"("s|openclaw")")},
        {"deploy_skill_to_agent", R"({"skillId":"s","agentId":{"workbuddy":null}})", ok(R"("s|workbuddy")")},
        {"move_loadout_skill", R"({"loadoutId":"l","skillId":"s","direction":"DOWN"})",
         err("invalid args `direction` for command `move_loadout_skill`: unknown variant `DOWN`, expected `up` or "
             "`down`")},
        {"move_loadout_skill", R"({"loadoutId":"l","skillId":"s","direction":"down"})", ok(R"("l|s|down")")},
        {"create_target", R"({"request":{}})",
         err("invalid args `request` for command `create_target`: missing field `agentId`")},
        {"create_target", R"({"request":["codex","n","project","/p",null,"copy"]})",
         ok(R"({"agentId":"codex","name":"n","scope":"project","path":"/p","projectRoot":null,"deployStrategy":"copy"})")},
        {"create_target", R"({"request":["codex","n","project","/p",null]})",
         err("invalid args `request` for command `create_target`: invalid length 5, expected struct "
             "CreateTargetRequest with 6 elements")},
        {"create_target",
         R"({"request":{"agentId":"codex","name":"n","scope":"global","path":"/p","projectroot":"/x","deployStrategy":"symlink"}})",
         ok(R"({"agentId":"codex","name":"n","scope":"global","path":"/p","projectRoot":null,"deployStrategy":"symlink"})")},
        {"batch_import_skills", R"({"plans":[{"candidatePath":"/a","action":"import"},"x"]})",
         err("invalid args `plans` for command `batch_import_skills`: invalid type: string \"x\", expected struct "
             "ImportPlan")},
        {"batch_import_skills", R"({"plans":{}})",
         err("invalid args `plans` for command `batch_import_skills`: invalid type: map, expected a sequence")},
        {"batch_import_skills", R"({"plans":[{"candidatePath":"/a","action":"rename"}]})",
         ok(R"([{"candidatePath":"/a","action":"rename","renameTo":null}])")},
        {"scan_skill_dirs", R"({"paths":["/a",1]})",
         err("invalid args `paths` for command `scan_skill_dirs`: invalid type: integer `1`, expected a string")},
        {"scan_skill_dirs", R"({"paths":[]})", ok("[]")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call_stand_in(app, c.command, c.args), c.expected) << c.command << " " << c.args;
    }
}

TEST(CommandTable, EveryRowIsBoundAndFoundByItsNameOnly) {
    std::set<std::string_view> names;
    for (const CommandRow& row : command_rows()) {
        // insert reports false for a name already in the set, which catches two rows sharing a
        // name.
        EXPECT_TRUE(names.insert(row.name).second) << "two rows named " << row.name;
        EXPECT_NE(row.call, nullptr) << row.name;
        // Comparing addresses shows that the lookup returns this very row and not another with the
        // same name.
        EXPECT_EQ(find_command(row.name), &row) << row.name;
    }
    TestApp app;
    const std::string home = (app.dir() / "home").string();
    const std::string data = (app.dir() / "data").string();
    // The extra key must not disturb a command that reads no arguments. The Vault and backups lie
    // under the home folder, while the database lies under the data folder.
    EXPECT_EQ(app.call("get_app_paths", R"({"ignored":true})"),
              framework::Reply(R"({"vault_path":")" + home + R"(/.dornavelt/Vault","db_path":")" + data +
                               R"(/Dornavelt/dornavelt.db","backups_path":")" + home + R"(/.dornavelt/Backups"})"));
    // Only a name without a row is not found: the names are exact, case and spaces included.
    for (const std::string name : {"Get_app_paths", "get_app_paths ", "", "get_app_path", "command_table"}) {
        EXPECT_EQ(find_command(name), nullptr) << name;
        // The name is repeated in the text as given, so the empty name leaves two spaces between
        // "command" and "not".
        EXPECT_EQ(app.call(name), err("command " + name + " not found"));
    }
}

TEST(CommandTable, PoisonedConnectionAnswersTheFixedText) {
    TestApp app;
    // Shows the lock working first, so the later errors can only come from the exception thrown in
    // between.
    EXPECT_EQ(call_stand_in(app, "list_targets", "{}"), ok("null"));
    try {
        // The guard has to be alive when the exception leaves the block: its release during
        // unwinding is what poisons the lock, whereas the ordinary release in the call above left
        // it usable.
        auto db = app.state().db.lock();
        throw std::runtime_error("a holder fails");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(call_stand_in(app, "list_targets", "{}"), err("Database lock poisoned"));
    // Asking again shows that reporting the poisoning does not clear it.
    EXPECT_EQ(call_stand_in(app, "list_targets", "{}"), err("Database lock poisoned"));
    // The summary-job status has a mutex of its own, untouched by the connection's.
    EXPECT_TRUE(app.state().summary_job.lock());
}

TEST(CommandResult, ValueUnchangedOrDisplayText) {
    EXPECT_EQ(command_result(Result<int>(5)), CommandResult<int>(5));
    // An error loses its kind and becomes plain text: the path /x gives "Path does not exist: /x",
    // prefix included.
    EXPECT_EQ(command_result(Result<int>(fail(AppError::missing_path("/x")))),
              CommandResult<int>(std::unexpected("Path does not exist: /x")));
    EXPECT_EQ(command_result(Result<void>(fail(AppError::invalid_input("Loadout name cannot be empty")))).error(),
              "Invalid input: Loadout name cannot be empty");
}

}  // namespace
}  // namespace dornavelt::commands
