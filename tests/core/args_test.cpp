/*
 * Reads single arguments out of parsed JSON and compares the outcome, a value or a refusal, with
 * an exact text. One table test holds the cases: a row picks a reader made for one C++ type, names
 * the command and the key, and gives the JSON text and the wanted text. The readers share one
 * signature because outcome turns each typed result into a string, so strings, integers,
 * enumerations, records and lists sit in one array and go through one loop. A value read is
 * printed back as JSON, so a row checks the reading and the output form together. Rows share no
 * state.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "commands/args.hpp"
#include "models/request_records.hpp"

namespace dornavelt::commands {
namespace {

using Read = std::string (*)(const nlohmann::json& args, const char* key, const char* command);

// The value read, in its output form, or the failure text.
template <class T>
std::string outcome(const nlohmann::json& args, const char* key, const char* command) {
    // The whole args value is handed over, not the value under the key, because the reader has to
    // tell a missing key from a null one: {} gives "missing required key skillId", while a null
    // skillId gives "invalid type: null".
    auto read = read_arg<T>(args, key, command);
    // The "ok " prefix keeps a value apart from a refusal even when a string argument reads like
    // an error text. It also keeps empty results apart: an empty string prints as ok "" and an
    // empty optional as ok null.
    return read ? "ok " + to_json_text(*read) : read.error();
}

// Naming a type here is what instantiates the reader for it. A new argument type needs both
// read_arg and to_json_text to work for it before a row can use it.
constexpr Read kText = outcome<std::string>;
// An absent key and an explicit null both give an empty optional. A value of another type is still
// refused: false does not count as absent.
constexpr Read kOptionalText = outcome<std::optional<std::string>>;
// A bad element is reported by itself, not as a bad list: ["/a",1] fails with integer `1`,
// expected a string. The list is not optional, so [] is accepted but null is refused.
constexpr Read kTexts = outcome<std::vector<std::string>>;
// The JSON parser decides which refusal appears at the limits. 9223372036854775808 still fits its
// unsigned 64-bit kind, so it arrives as an integer and is an invalid value. -9223372036854775809
// fits no integer kind, arrives as a double and is an invalid type.
constexpr Read kOptionalI64 = outcome<std::optional<int64_t>>;
// Here -5 is an integer of the wrong value, and 18446744073709551615 is the largest accepted. One
// more overflows the parser's integers, so it is reported as a floating point number, already
// rounded to 1.8446744073709552e19.
constexpr Read kOptionalU64 = outcome<std::optional<uint64_t>>;
// An enumeration is a string, or an object with exactly one key whose value is null. The name is
// checked before that value: {"Codex":1} is refused for the unknown variant, {"codex":1} for the
// integer.
constexpr Read kAgent = outcome<AgentId>;
// With two variants the refusal lists them as `up` or `down`; the larger enumerations use "one of"
// and commas. The rows hold both wordings in place.
constexpr Read kDirection = outcome<MoveDirection>;
// The JSON library keeps object keys sorted, so fields are visited in byte order, not in the order
// of the text. With name 5 and deployStrategy "link", deployStrategy sorts first and its error is
// the one reported. Missing fields are looked for only after the values present were read: a lone
// scope "Project" is refused for its value, although agentId is missing too.
constexpr Read kCreateTarget = outcome<CreateTargetRequest>;
// The id comes before the six fields of the create request, so the array form takes seven elements
// and an empty object is refused for id.
constexpr Read kUpdateTarget = outcome<UpdateTargetRequest>;
// The icon may be null or left out, but skillIds must be present, even if empty. The order of the
// ids is kept: ["s2","s1"] comes back unsorted.
constexpr Read kCreateLoadout = outcome<CreateLoadoutRequest>;
// Reading does not trim: the name " x " keeps its spaces. The row gives icon first, yet the output
// starts with id, because printing follows the field order of the record.
constexpr Read kUpdateLoadout = outcome<UpdateLoadoutRequest>;
// The refusal does not say which element failed; a bad second plan reads like a bad first one.
// Reading does not tie renameTo to the action either: a rename without it is accepted and prints
// null.
constexpr Read kPlans = outcome<std::vector<ImportPlan>>;
// A failure inside the nested skill is still reported under the outer argument `request`, so
// {"skill":{}} says only that `source` is missing. The array form may nest too: one row gives the
// request as an array whose first element is the skill as an array of 16 elements.
constexpr Read kInstall = outcome<MarketInstallRequest>;
constexpr Read kMarketSkill = outcome<MarketSkill>;

// Closes the refusal of an unknown agent in four rows. The texts are compared whole, so a new
// agent has to be added here at the same place where the reader lists it, or those rows fail.
constexpr const char* kAgents =
    "one of `claude`, `codex`, `gemini`, `cursor`, `openclaw`, `hermes`, `pi_agent`, `antigravity`, `trae`, "
    "`workbuddy`, `grok`, `custom`";

// Leaves out version and updated_at, which may be absent, and carries the unknown key extra, which
// reading must ignore. The negative stars would be refused by a reader that took the counts as
// unsigned.
constexpr const char* kMarketItem =
    R"({"source":"clawhub","remote_id":"r","owner":"o","slug":"s","name":"n","summary":"","downloads":1,)"
    R"("installs":2,"stars":-3,"canonical_url":"u","official":true,"security_status":"clean",)"
    R"("requires_api_key":false,"local_status":"available","extra":[{}]})";
// What kMarketItem must print as: the absent version and updated_at appear as null at their places
// and extra is gone. The comparison is on text, so a changed key order fails although the JSON
// would be equal.
constexpr const char* kMarketItemOut =
    R"({"source":"clawhub","remote_id":"r","owner":"o","slug":"s","name":"n","summary":"","version":null,)"
    R"("downloads":1,"installs":2,"stars":-3,"updated_at":null,"canonical_url":"u","official":true,)"
    R"("security_status":"clean","requires_api_key":false,"local_status":"available"})";

// Builds the argument as text around the item; before opens the outer objects and after must close
// as many. One level needs the default "}", while the install row opens request and its inner
// object and so passes "}}".
std::string with_market_item(const std::string& before, const std::string& after = "}") {
    return before + kMarketItem + after;
}

// The value is JSON text, so a string needs its own quotes. R"("true")" puts the string "true"
// into official and is refused, whereas a bare true would be the boolean and be accepted.
std::string market_item_with(const std::string& key, const std::string& value) {
    auto item = nlohmann::json::parse(kMarketItem);
    // Assigning through the key replaces a field that is there, such as downloads, and adds one
    // that is not, such as version, which kMarketItem leaves out.
    item[key] = nlohmann::json::parse(value);
    // A float stays a float on the way through text: 1.0 is dumped as 1.0, not as 1, so the
    // downloads row still meets the refusal for floating point.
    return R"({"skill":)" + item.dump() + "}";
}

// Wording, backticks, escaping and number format all count as behaviour here. Floats are shown in
// a normal form, so 1e2 is reported as `100.0`, and a string is shown quoted and escaped.
TEST(CommandArgs, ReadsOrRefusesWithTheExactText) {
    // args and expected own their text because some rows build it at run time, from the market
    // item or with kAgents appended. The other texts are literals, so plain pointers to them stay
    // valid.
    struct Case {
        Read read;
        const char* command;
        // Matched exactly as spelled: the row that asks for skillid while the JSON holds skillId
        // is refused as missing.
        const char* key;
        // Kept as text, since some cases exist only before parsing. Of a repeated key the parser
        // keeps the last value, so skillId 1 followed by skillId "second" reads as "second".
        std::string args;
        std::string expected;
    };
    // Where a case has two faults, the expected text also fixes which one wins. In the array form
    // an element is read before the length is judged: ["claude",1,"project"] is refused for the
    // integer, not for having three elements. Too few and too many elements have different
    // wordings. An args value that is an array, such as [], counts as lacking the key.
    const Case cases[] = {
        // Scalars: missing keys, null, wrong types, unknown and repeated keys.
        {kText, "get_skill_detail", "skillId", "{}",
         "invalid args `skillId` for command `get_skill_detail`: command get_skill_detail missing required key skillId"},
        {kText, "get_skill_detail", "skillId", "[]",
         "invalid args `skillId` for command `get_skill_detail`: command get_skill_detail missing required key skillId"},
        {kText, "get_skill_detail", "skillid", R"({"skillId":"s1"})",
         "invalid args `skillid` for command `get_skill_detail`: command get_skill_detail missing required key skillid"},
        {kText, "get_skill_detail", "skillId", R"({"skillId":null})",
         "invalid args `skillId` for command `get_skill_detail`: invalid type: null, expected a string"},
        {kText, "get_skill_detail", "skillId", R"({"skillId":7})",
         "invalid args `skillId` for command `get_skill_detail`: invalid type: integer `7`, expected a string"},
        {kText, "get_skill_detail", "skillId", R"({"skillId":["s1"]})",
         "invalid args `skillId` for command `get_skill_detail`: invalid type: sequence, expected a string"},
        {kText, "get_skill_detail", "skillId", R"({"extra":{"a":[1,{}]},"skillId":"","x":null})", R"(ok "")"},
        {kText, "get_skill_detail", "skillId", R"({"skillId":1,"skillId":"second"})", R"(ok "second")"},
        {kOptionalText, "list_vault_skills", "locale", "{}", "ok null"},
        {kOptionalText, "list_vault_skills", "locale", R"({"locale":null})", "ok null"},
        {kOptionalText, "list_vault_skills", "locale", R"({"locale":"zh"})", R"(ok "zh")"},
        {kOptionalText, "list_vault_skills", "locale", R"({"locale":false})",
         "invalid args `locale` for command `list_vault_skills`: invalid type: boolean `false`, expected a string"},
        {kTexts, "scan_skill_dirs", "paths", R"({"paths":[]})", "ok []"},
        {kTexts, "scan_skill_dirs", "paths", R"({"paths":"/a"})",
         R"(invalid args `paths` for command `scan_skill_dirs`: invalid type: string "/a", expected a sequence)"},
        {kTexts, "scan_skill_dirs", "paths", R"({"paths":["/a",1]})",
         "invalid args `paths` for command `scan_skill_dirs`: invalid type: integer `1`, expected a string"},
        {kTexts, "scan_skill_dirs", "paths", R"({"paths":null})",
         "invalid args `paths` for command `scan_skill_dirs`: invalid type: null, expected a sequence"},

        // Integers: floats are refused, signedness and range are checked.
        {kOptionalI64, "list_deployment_history", "limit", "{}", "ok null"},
        {kOptionalI64, "list_deployment_history", "limit", R"({"limit":null})", "ok null"},
        {kOptionalI64, "list_deployment_history", "limit", R"({"limit":-5})", "ok -5"},
        {kOptionalI64, "list_deployment_history", "limit", R"({"limit":9223372036854775807})",
         "ok 9223372036854775807"},
        {kOptionalI64, "list_deployment_history", "limit", R"({"limit":2.5})",
         "invalid args `limit` for command `list_deployment_history`: invalid type: floating point `2.5`, expected i64"},
        {kOptionalI64, "list_deployment_history", "limit", R"({"limit":1.0})",
         "invalid args `limit` for command `list_deployment_history`: invalid type: floating point `1.0`, expected i64"},
        {kOptionalI64, "list_deployment_history", "limit", R"({"limit":1e2})",
         "invalid args `limit` for command `list_deployment_history`: invalid type: floating point `100.0`, "
         "expected i64"},
        {kOptionalI64, "list_deployment_history", "limit", R"({"limit":9223372036854775808})",
         "invalid args `limit` for command `list_deployment_history`: invalid value: integer `9223372036854775808`, "
         "expected i64"},
        {kOptionalI64, "list_deployment_history", "limit", R"({"limit":-9223372036854775809})",
         "invalid args `limit` for command `list_deployment_history`: invalid type: floating point "
         "`-9.223372036854776e18`, expected i64"},
        {kOptionalI64, "list_deployment_history", "limit", R"({"limit":"5\"\\"})",
         R"(invalid args `limit` for command `list_deployment_history`: invalid type: string "5\"\\", expected i64)"},
        {kOptionalU64, "search_market_skills", "limit", R"({"limit":18446744073709551615})",
         "ok 18446744073709551615"},
        {kOptionalU64, "search_market_skills", "limit", R"({"limit":-5})",
         "invalid args `limit` for command `search_market_skills`: invalid value: integer `-5`, expected u64"},
        {kOptionalU64, "search_market_skills", "limit", R"({"limit":2.5})",
         "invalid args `limit` for command `search_market_skills`: invalid type: floating point `2.5`, expected u64"},
        {kOptionalU64, "search_market_skills", "limit", R"({"limit":18446744073709551616})",
         "invalid args `limit` for command `search_market_skills`: invalid type: floating point "
         "`1.8446744073709552e19`, expected u64"},
        {kOptionalU64, "search_market_skills", "limit", R"({"limit":{}})",
         "invalid args `limit` for command `search_market_skills`: invalid type: map, expected u64"},

        // Enumerations: exact texts, the one-key object form.
        {kAgent, "deploy_skill_to_agent", "agentId", R"({"agentId":"openclaw"})", R"(ok "openclaw")"},
        {kAgent, "deploy_skill_to_agent", "agentId", R"({"agentId":"workbuddy"})", R"(ok "workbuddy")"},
        {kAgent, "deploy_skill_to_agent", "agentId", R"({"agentId":{"codex":null}})", R"(ok "codex")"},
        {kAgent, "deploy_skill_to_agent", "agentId", R"({"agentId":"Claude"})",
         std::string("invalid args `agentId` for command `deploy_skill_to_agent`: unknown variant `Claude`, expected ") +
             kAgents},
        {kAgent, "deploy_skill_to_agent", "agentId", R"({"agentId":"open_claw"})",
         std::string("invalid args `agentId` for command `deploy_skill_to_agent`: unknown variant `open_claw`, "
                     "expected ") + kAgents},
        {kAgent, "deploy_skill_to_agent", "agentId", R"({"agentId":""})",
         std::string("invalid args `agentId` for command `deploy_skill_to_agent`: unknown variant ``, expected ") +
             kAgents},
        {kAgent, "deploy_skill_to_agent", "agentId", R"({"agentId":{"Codex":1}})",
         std::string("invalid args `agentId` for command `deploy_skill_to_agent`: unknown variant `Codex`, expected ") +
             kAgents},
        {kAgent, "deploy_skill_to_agent", "agentId", R"({"agentId":{"codex":1}})",
         "invalid args `agentId` for command `deploy_skill_to_agent`: invalid type: integer `1`, expected unit"},
        {kAgent, "deploy_skill_to_agent", "agentId", R"({"agentId":{}})",
         "invalid args `agentId` for command `deploy_skill_to_agent`: invalid value: map, expected map with a single "
         "key"},
        {kAgent, "deploy_skill_to_agent", "agentId", R"({"agentId":{"codex":null,"grok":null}})",
         "invalid args `agentId` for command `deploy_skill_to_agent`: invalid value: map, expected map with a single "
         "key"},
        {kAgent, "deploy_skill_to_agent", "agentId", R"({"agentId":0})",
         "invalid args `agentId` for command `deploy_skill_to_agent`: invalid type: integer `0`, expected string or map"},
        {kAgent, "deploy_skill_to_agent", "agentId", R"({"agentId":null})",
         "invalid args `agentId` for command `deploy_skill_to_agent`: invalid type: null, expected string or map"},
        {kAgent, "clear_agent_deployment", "agentId", "{}",
         "invalid args `agentId` for command `clear_agent_deployment`: command clear_agent_deployment missing "
         "required key agentId"},
        {kDirection, "move_loadout_skill", "direction", R"({"direction":"down"})", R"(ok "down")"},
        {kDirection, "move_loadout_skill", "direction", R"({"direction":"DOWN"})",
         "invalid args `direction` for command `move_loadout_skill`: unknown variant `DOWN`, expected `up` or `down`"},

        // Records, object form: byte order of keys, a value error before a missing field, case-exact keys.
        {kCreateTarget, "create_target", "request",
         R"({"request":{"name":"","path":"/p","agentId":"claude","scope":"global","deployStrategy":"copy"}})",
         R"(ok {"agentId":"claude","name":"","scope":"global","path":"/p","projectRoot":null,"deployStrategy":"copy"})"},
        {kCreateTarget, "create_target", "request",
         R"({"request":{"name":"n","path":"/p","agentId":"claude","scope":"project","projectRoot":null,)"
         R"("ProjectRoot":"/x","extra":{},"deployStrategy":"symlink"}})",
         R"(ok {"agentId":"claude","name":"n","scope":"project","path":"/p","projectRoot":null,)"
         R"("deployStrategy":"symlink"})"},
        {kCreateTarget, "create_target", "request", R"({"request":{}})",
         "invalid args `request` for command `create_target`: missing field `agentId`"},
        {kCreateTarget, "create_target", "request",
         R"({"request":{"name":5,"agentId":"claude","scope":"global","deployStrategy":"link"}})",
         "invalid args `request` for command `create_target`: unknown variant `link`, expected `symlink` or `copy`"},
        {kCreateTarget, "create_target", "request", R"({"request":{"name":"n","agentId":"claude","scope":"global"}})",
         "invalid args `request` for command `create_target`: missing field `path`"},
        {kCreateTarget, "create_target", "request", R"({"request":{"scope":"Project"}})",
         "invalid args `request` for command `create_target`: unknown variant `Project`, expected one of `global`, "
         "`project`, `custom`"},
        {kCreateTarget, "create_target", "request", R"({"request":"x"})",
         R"(invalid args `request` for command `create_target`: invalid type: string "x", expected struct )"
         "CreateTargetRequest"},
        {kCreateTarget, "create_target", "request", R"({"request":null})",
         "invalid args `request` for command `create_target`: invalid type: null, expected struct CreateTargetRequest"},
        {kUpdateTarget, "update_target", "request", R"({"request":{}})",
         "invalid args `request` for command `update_target`: missing field `id`"},

        // Records, array form: one element per field, exact length.
        {kCreateTarget, "create_target", "request", R"({"request":["claude","n","project","/p",null,"copy"]})",
         R"(ok {"agentId":"claude","name":"n","scope":"project","path":"/p","projectRoot":null,"deployStrategy":"copy"})"},
        {kCreateTarget, "create_target", "request", R"({"request":["claude","n","project","/p",null]})",
         "invalid args `request` for command `create_target`: invalid length 5, expected struct CreateTargetRequest "
         "with 6 elements"},
        {kCreateTarget, "create_target", "request", R"({"request":["claude",1,"project"]})",
         "invalid args `request` for command `create_target`: invalid type: integer `1`, expected a string"},
        {kCreateTarget, "create_target", "request", R"({"request":["claude","n","project","/p",null,"copy",7]})",
         "invalid args `request` for command `create_target`: invalid length 7, expected fewer elements in array"},
        {kUpdateTarget, "update_target", "request", R"({"request":["t1","codex","n","custom","/p","/r","symlink"]})",
         R"(ok {"id":"t1","agentId":"codex","name":"n","scope":"custom","path":"/p","projectRoot":"/r",)"
         R"("deployStrategy":"symlink"})"},
        {kCreateLoadout, "create_loadout", "request", R"({"request":{"name":"Web","skillIds":[]}})",
         R"(ok {"name":"Web","icon":null,"skillIds":[]})"},
        {kCreateLoadout, "create_loadout", "request", R"({"request":{"name":"Web","icon":"🧭"}})",
         "invalid args `request` for command `create_loadout`: missing field `skillIds`"},
        {kCreateLoadout, "create_loadout", "request", R"({"request":["Web",null,["s2","s1"]]})",
         R"(ok {"name":"Web","icon":null,"skillIds":["s2","s1"]})"},
        {kCreateLoadout, "create_loadout", "request", R"({"request":[]})",
         "invalid args `request` for command `create_loadout`: invalid length 0, expected struct CreateLoadoutRequest "
         "with 3 elements"},
        {kUpdateLoadout, "update_loadout", "request", R"({"request":{"icon":"🧭","id":"l1","name":" x "}})",
         R"(ok {"id":"l1","name":" x ","icon":"🧭"})"},

        // Import plans: a sequence of records; the first failing element ends the reading.
        {kPlans, "batch_import_skills", "plans", R"({"plans":[{"candidatePath":"/a","action":"rename"}]})",
         R"(ok [{"candidatePath":"/a","action":"rename","renameTo":null}])"},
        {kPlans, "batch_import_skills", "plans", R"({"plans":{}})",
         "invalid args `plans` for command `batch_import_skills`: invalid type: map, expected a sequence"},
        {kPlans, "batch_import_skills", "plans", R"({"plans":[{"candidatePath":"/a","action":"import"},"x"]})",
         R"(invalid args `plans` for command `batch_import_skills`: invalid type: string "x", expected struct )"
         "ImportPlan"},
        {kPlans, "batch_import_skills", "plans", R"({"plans":[{"action":"Import"}]})",
         "invalid args `plans` for command `batch_import_skills`: unknown variant `Import`, expected one of `import`, "
         "`skip`, `rename`"},
        {kPlans, "batch_import_skills", "plans", R"({"plans":[{"action":"skip"}]})",
         "invalid args `plans` for command `batch_import_skills`: missing field `candidatePath`"},

        // Market items: snake_case keys, integers that are no floats, booleans that are no strings.
        {kMarketSkill, "get_market_skill_detail", "skill", with_market_item(R"({"skill":)"),
         std::string("ok ") + kMarketItemOut},
        {kInstall, "install_market_skill", "request", with_market_item(R"({"request":{"locale":"zh","skill":)", "}}"),
         std::string(R"(ok {"skill":)") + kMarketItemOut + R"(,"locale":"zh"})"},
        {kInstall, "install_market_skill", "request",
         R"({"request":[["clawhub","r","o","s","n","",null,1,2,-3,"2026-01-01","u",true,"clean",false,"available"],)"
         R"(null]})",
         R"(ok {"skill":{"source":"clawhub","remote_id":"r","owner":"o","slug":"s","name":"n","summary":"",)"
         R"("version":null,"downloads":1,"installs":2,"stars":-3,"updated_at":"2026-01-01","canonical_url":"u",)"
         R"("official":true,"security_status":"clean","requires_api_key":false,"local_status":"available"},)"
         R"("locale":null})"},
        {kInstall, "install_market_skill", "request", R"({"request":{"locale":"en"}})",
         "invalid args `request` for command `install_market_skill`: missing field `skill`"},
        {kInstall, "install_market_skill", "request", R"({"request":{"skill":{}}})",
         "invalid args `request` for command `install_market_skill`: missing field `source`"},
        {kInstall, "install_market_skill", "request", R"({"request":{"skill":7}})",
         "invalid args `request` for command `install_market_skill`: invalid type: integer `7`, expected struct "
         "MarketSkill"},
        {kMarketSkill, "get_market_skill_detail", "skill", market_item_with("downloads", "1.0"),
         "invalid args `skill` for command `get_market_skill_detail`: invalid type: floating point `1.0`, expected i64"},
        {kMarketSkill, "get_market_skill_detail", "skill", market_item_with("official", R"("true")"),
         R"(invalid args `skill` for command `get_market_skill_detail`: invalid type: string "true", expected a boolean)"},
        {kMarketSkill, "get_market_skill_detail", "skill", market_item_with("version", "[]"),
         "invalid args `skill` for command `get_market_skill_detail`: invalid type: sequence, expected a string"},
    };
    // The check in the loop does not stop at a mismatch, so one run shows all rows whose text
    // differs.
    for (const auto& c : cases) {
        // Parsing throws on malformed JSON. A typing error in a row's args therefore ends the test
        // at that row, and the rows after it are not checked.
        const auto args = nlohmann::json::parse(c.args);
        // Rows have no names, so the args text is printed to find the failing one. Where several
        // rows share it, such as {}, the command in the expected text tells them apart.
        EXPECT_EQ(c.read(args, c.key, c.command), c.expected) << c.args;
    }
}

}  // namespace
}  // namespace dornavelt::commands
