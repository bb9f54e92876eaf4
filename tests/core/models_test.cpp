/*
 * Pins the exact JSON text of the model types and the texts their enums are stored under. Records
 * have up to two forms: to_json_text writes fields in a fixed order and absent values as null,
 * while to_value builds a JSON value with sorted keys. The cases compare whole strings, so a
 * renamed, moved or added field shows up as a failure. Numbers at the ends of their range and
 * values that are not finite are covered as well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "models/models.hpp"

namespace dornavelt {
namespace {

// Holds for a type when write_value can be called with a JsonWriter and a const reference to it.
template <class T>
concept HasOutputForm = requires(JsonWriter& w, const T& t) { write_value(w, t); };
static_assert(HasOutputForm<SkillRecord>);
// The payload types exist in value form alone. Giving one of them a write_value overload stops the
// build here.
static_assert(!HasOutputForm<SkillPayload> && !HasOutputForm<ExistingLoadoutPayload> &&
              !HasOutputForm<SkillSummaryForClassification>);

TEST(JsonForms, EscapesOnlyWhatJsonRequiresInBothForms) {
    const std::pair<std::string, std::string> cases[] = {
        {"\"", R"("\"")"},
        {"\\", R"("\\")"},
        {"\x01", R"("\u0001")"},
        {"\x1f", R"("\u001f")"},
        {std::string("\0", 1), R"("\u0000")"},
        {"\t", R"("\t")"},
        {"\b\f\n\r", R"("\b\f\n\r")"},
        {"/", R"("/")"},
        {"\x7f", "\"\x7f\""},
        {"é", "\"é\""},
        {"😀", "\"😀\""},
        {"\u2028", "\"\u2028\""},
        {"", R"("")"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(to_json_text(text), expected);
        // The same text must come out of the value form, so the two paths cannot drift apart in
        // their escaping.
        EXPECT_EQ(json_text(to_value(text)), expected);
    }
}

TEST(JsonForms, FindsEveryEscapeInLongTextsWhereverItStands) {
    // Long texts are searched eight bytes at a time: each character that needs an escape at every place of a word
    // and across the words' borders, among neighbours that lie next to it (0x20 after 0x1f, "!" after the quote,
    // "]" after the backslash) and bytes of 0x80 and above.
    constexpr std::string_view specials[] = {"\"", "\\", "\n", "\x01", "\x1f", {"\0", 1}};
    constexpr std::string_view neighbours[] = {" ", "a", "\x7f", "!", "]", "\xc3\xa9"};
    for (const std::string_view special : specials) {
        for (const std::string_view neighbour : neighbours) {
            // Positions 0 to 19 in a text of at least 24 bytes reach into the third word of eight
            // and cross the borders at 8 and 16.
            for (size_t at = 0; at < 20; ++at) {
                // Whole neighbours are appended to keep the text valid UTF-8. With the two-byte é
                // an odd position is rounded up: for 5 the special character lands at offset 6.
                std::string text;
                while (text.size() < at) text += neighbour;
                text += special;
                while (text.size() < 24) text += neighbour;
                // The library's own dump serves as the reference, so no expected text has to be
                // worked out for each combination.
                EXPECT_EQ(to_json_text(text), nlohmann::json(text).dump()) << at;
            }
        }
    }
}

TEST(JsonForms, AbsentEmptyAndNonFiniteValues) {
    // JSON has no way to write NaN or infinity, so both forms must give null for this confidence.
    const CategoryResult nan_category{"c", "L", "🧭", "", "fp", std::nan(""), {}};
    CategoryResult inf_category = nan_category;
    inf_category.confidence = -std::numeric_limits<double>::infinity();
    // The text form keeps an absent optional as null, as with retry_after_seconds. UINT64_MAX and
    // INT64_MIN must come out digit for digit, which would fail if they passed through a double or
    // a type of the other sign. The fifth case is the value form of the first category, with its
    // keys in alphabetical order.
    const std::pair<std::string, std::string> cases[] = {
        {to_json_text(MarketSourceError{"clawhub", "", std::nullopt}),
         R"({"source":"clawhub","message":"","retry_after_seconds":null})"},
        {to_json_text(MarketSourceError{"skills-sh", "rate limited", 30}),
         R"({"source":"skills-sh","message":"rate limited","retry_after_seconds":30})"},
        {to_json_text(nan_category),
         R"({"id":"c","label":"L","icon":"🧭","description":"","semantic_fingerprint":"fp","confidence":null,"skills":[]})"},
        {to_json_text(inf_category),
         R"({"id":"c","label":"L","icon":"🧭","description":"","semantic_fingerprint":"fp","confidence":null,"skills":[]})"},
        {json_text(to_value(nan_category)),
         R"({"confidence":null,"description":"","icon":"🧭","id":"c","label":"L","semantic_fingerprint":"fp","skills":[]})"},
        {to_json_text(SkillSummaryJobStatus{true, UINT64_MAX, 2, 1, "s1"}),
         R"({"running":true,"total":18446744073709551615,"completed":2,"failed":1,"current_skill_id":"s1"})"},
        {to_json_text(ImportResult{"/x", ImportStatus::Failed, std::nullopt, "boom"}),
         R"({"candidate_path":"/x","status":"failed","skill":null,"message":"boom"})"},
        {to_json_text(SkillAnalysis{"a", INT64_MIN, "en-US", 0, {}, ""}),
         R"({"analysis_id":"a","taxonomy_version":-9223372036854775808,"locale":"en-US","total_skills":0,"categories":[],"analyzed_at":""})"},
    };
    for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
}

// Mixes filled and empty lists, and one request contains quotes that need escaping. kSummaryText
// is the written form of these same values, so the two must be changed together.
SkillHumanSummary sample_summary() {
    return SkillHumanSummary{
        .one_liner = "Turns specs into plans",
        .best_for = {"planning"},
        .outputs = {},
        .example_requests = {"Plan \"v2\""},
        .requirements = {},
        .warnings = {"Needs git"},
        .tagline = "Plan fast",
        .purpose = "p",
        .core_capabilities = {"a", "b"},
        .when_to_use = {},
        .how_to_use = {"run /plan"},
        .slash_commands = {"/plan"},
        .keywords = {"plan"},
        .category = "dev",
        .confidence = 1.0,
        .generated_locale = "en-US",
        .generated_at = "2026-01-02T03:04:05+00:00",
        .summary_version = "v3",
    };
}

// Follows the field order of the struct. A confidence of 1.0 keeps its decimal part and is not
// shortened to 1.
constexpr const char* kSummaryText =
    R"({"one_liner":"Turns specs into plans","best_for":["planning"],"outputs":[],"example_requests":["Plan \"v2\""],)"
    R"("requirements":[],"warnings":["Needs git"],"tagline":"Plan fast","purpose":"p","core_capabilities":["a","b"],)"
    R"("when_to_use":[],"how_to_use":["run /plan"],"slash_commands":["/plan"],"keywords":["plan"],"category":"dev",)"
    R"("confidence":1.0,"generated_locale":"en-US","generated_at":"2026-01-02T03:04:05+00:00","summary_version":"v3"})";

TEST(JsonForms, WholeOutputOfRecords) {
    SkillRecord skill{"s1", "plan-it", "Plan it", "Plans.\nWell.", "/v/plan-it", "ab12",
                      "2026-01-01T00:00:00+00:00", "2026-01-01T00:00:00+00:00", "# Plan", {}, std::nullopt};
    // Stops right after the "summary" key, so the same start serves a record without a summary,
    // which adds null, and one with it, which adds kSummaryText.
    const std::string skill_head =
        R"({"id":"s1","slug":"plan-it","name":"Plan it","description":"Plans.\nWell.","vault_path":"/v/plan-it",)"
        R"("checksum":"ab12","created_at":"2026-01-01T00:00:00+00:00","updated_at":"2026-01-01T00:00:00+00:00",)"
        R"("skill_md_excerpt":"# Plan","slash_commands":[],"summary":)";
    EXPECT_EQ(to_json_text(skill), skill_head + "null}");
    EXPECT_EQ(to_json_text(sample_summary()), kSummaryText);
    skill.summary = sample_summary();
    EXPECT_EQ(to_json_text(skill), skill_head + kSummaryText + "}");

    // Enum fields appear as their text, here "pi_agent" and "not_deployed", and both lists are
    // written even when one is empty.
    const DeploymentState state{"s1", "plan-it", "t1", "Pi global", AgentId::PiAgent, "/h/.pi/skills/plan-it",
                                std::nullopt, "ab12", DeploymentStateStatus::NotDeployed, std::nullopt, {},
                                {"l1", "l2"}};
    EXPECT_EQ(to_json_text(state),
              R"({"skill_id":"s1","slug":"plan-it","target_id":"t1","target_name":"Pi global","agent_id":"pi_agent",)"
              R"("target_path":"/h/.pi/skills/plan-it","deployed_checksum":null,"current_checksum":"ab12",)"
              R"("status":"not_deployed","updated_at":null,"owner_skill_ids":[],"owner_loadout_ids":["l1","l2"]})");

    // Counters are signed: stars of -3 must be written as they are, without being clamped to 0.
    const MarketSkill market{"clawhub", "r-9", "ann", "pdf", "PDF", "Reads PDFs", "1.2.0", 12345, 0, -3,
                             std::nullopt, "https://example.test/ann/pdf", true, "clean", false, "available"};
    EXPECT_EQ(to_json_text(market),
              R"({"source":"clawhub","remote_id":"r-9","owner":"ann","slug":"pdf","name":"PDF","summary":"Reads PDFs",)"
              R"("version":"1.2.0","downloads":12345,"installs":0,"stars":-3,"updated_at":null,)"
              R"("canonical_url":"https://example.test/ann/pdf","official":true,"security_status":"clean",)"
              R"("requires_api_key":false,"local_status":"available"})");
}

// Absent optionals vanish from the value form, where the text form would write null. A NaN
// confidence is a present value and therefore stays, as null.
TEST(JsonForms, ValueFormSortsKeysAndLeavesAbsentOut) {
    SkillSummaryForClassification summary;
    summary.one_liner = "one";
    // An optional that holds an empty list counts as present and appears as "outputs":[], while
    // the optionals never set here leave no key.
    summary.outputs = std::vector<std::string>{};
    summary.keywords = std::vector<std::string>{"k"};
    const SkillCategorized member{"s1", "s", "n", "d", "c", "r", 0.5, {"x"}};
    const SkillAnalysis analysis{"a1", 2, "zh-CN", 1, {{"c", "L", "🧭", "", "fp", std::nan(""), {member}}}, "t"};
    // The two loadouts differ in their goal: nullopt drops the key, while an empty text is kept as
    // "goal":"". The last case checks that keys are sorted at every level, down to the skills
    // inside a category.
    const std::pair<std::string, std::string> cases[] = {
        {json_text(to_value(SkillPayload{std::nullopt, "s", "n", "d", std::nullopt})),
         R"({"description":"d","name":"n","slug":"s"})"},
        {json_text(to_value(SkillPayload{"id1", "s", "n", "d", summary})),
         R"({"description":"d","id":"id1","name":"n","slug":"s","summary":{"keywords":["k"],"one_liner":"one","outputs":[]}})"},
        {json_text(to_value(ExistingLoadoutPayload{"l1", "Web", std::nullopt, "manual", {}})),
         R"({"id":"l1","name":"Web","skill_slugs":[],"source":"manual"})"},
        {json_text(to_value(ExistingLoadoutPayload{"l1", "Web", "", "manual", {"a"}})),
         R"({"goal":"","id":"l1","name":"Web","skill_slugs":["a"],"source":"manual"})"},
        {json_text(to_value(analysis)),
         R"({"analysis_id":"a1","analyzed_at":"t","categories":[{"confidence":null,"description":"","icon":"🧭",)"
         R"("id":"c","label":"L","semantic_fingerprint":"fp","skills":[{"assignment_reason":"r","category_id":"c",)"
         R"("confidence":0.5,"description":"d","name":"n","skill_id":"s1","slug":"s","tags":["x"]}]}],)"
         R"("locale":"zh-CN","taxonomy_version":2,"total_skills":1})"},
    };
    for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
}

TEST(Enums, FromDbIsExactAndCaseSensitive) {
    EXPECT_EQ(from_db<AgentId>("openclaw"), AgentId::Openclaw);
    EXPECT_EQ(from_db<AgentId>("pi_agent"), AgentId::PiAgent);
    EXPECT_EQ(from_db<TargetScope>("project"), TargetScope::Project);
    EXPECT_EQ(from_db<DeployStrategy>("copy"), DeployStrategy::Copy);
    // Case, surrounding blanks and added underscores all count. Unknown text gives nullopt and
    // never falls back to a default agent.
    for (const char* text : {"Claude", " claude", "claude ", "open_claw", "work_buddy", ""}) {
        EXPECT_EQ(from_db<AgentId>(text), std::nullopt) << text;
    }
    for (const char* text : {"", "Global", "globals"}) EXPECT_EQ(from_db<TargetScope>(text), std::nullopt) << text;
    for (const char* text : {"link", "Copy", ""}) EXPECT_EQ(from_db<DeployStrategy>(text), std::nullopt) << text;

    // The cast relies on the AgentId values starting at 0 and running without gaps in the order of
    // the text table. A text added to the table is then covered without touching this loop.
    for (size_t i = 0; i < EnumTexts<AgentId>::texts.size(); ++i) {
        const auto agent = static_cast<AgentId>(i);
        // Stored and written output use the same spelling, so changing one of them alone fails
        // here.
        EXPECT_EQ(as_db_str(agent), wire_text(agent));
        // Reading a stored text back must return the same agent, which would fail if two agents
        // shared one text.
        EXPECT_EQ(from_db<AgentId>(as_db_str(agent)), agent);
    }
}

}  // namespace
}  // namespace dornavelt
