/*
 * Pins down how strict_json reads records: which inputs are accepted, what they become when
 * written out again, and the exact text and position of each error. outcome() turns a read into a
 * single string, so successes and failures can share one table of input and expected text.
 * Constants and a small helper build the records that many rows have in common. A second test
 * gives the reader a value nested a million levels deep under an unknown key, which must be
 * skipped without using the stack for each level.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "models/models.hpp"
#include "util/strict_json/record.hpp"

namespace dornavelt {
namespace {

// What a read gives: the record in its output form, or the error's display text.
template <class T>
std::string outcome(std::string_view input) {
    const auto read = strict_json::read_json<T>(input);
    // The display text joins the message with " at line L column C", so a row checks the position
    // as well. A record is written with all its keys, defaults filled in, in declaration order.
    return read ? to_json_text(*read) : read.error().display();
}

// With auto this is a plain function pointer, as are the next two, so records of different types
// fit the same member of Case.
const auto analysis = outcome<SkillAnalysis>;
// The six keys declared first have defaults. An array of six values therefore fills those, then
// fails with "invalid length 6" because the seventh, tagline, is required.
const auto summary = outcome<SkillHumanSummary>;
// An absent organization_mode becomes "incremental", while an explicit empty string stays empty.
// The default stands for a missing key, not for an empty value.
const auto plan = outcome<LoadoutGenerationPlan>;

// The required keys of an analysis, and what a read of only those gives.
const std::string kAnalysisKeys = R"("total_skills":1,"categories":[],"analyzed_at":"t")";
std::string analysis_with_locale(std::string_view locale) {
    return R"({"analysis_id":"","taxonomy_version":0,"locale":")" + std::string(locale) +
           R"(","total_skills":1,"categories":[],"analyzed_at":"t"})";
}
// What the three optional keys become when absent: two empty strings and version 0. Rows that add
// unknown keys expect this same text, which shows that skipping them leaves no trace.
const std::string kMinimalAnalysis = analysis_with_locale("");

// Eleven of the twelve required keys; summary_version is left out so that a row can show it
// missing. That error comes at column 202, the 200 bytes here plus the two braces. Confidence is
// given as 1 and written back as 1.0, since an integer is accepted for a floating point key but
// not the other way round.
const std::string kSummaryKeys =
    R"("tagline":"T","purpose":"P","core_capabilities":["c"],"when_to_use":[],"how_to_use":[],)"
    R"("slash_commands":["/x"],"keywords":[],"category":"k","confidence":1,"generated_locale":"en-US",)"
    R"("generated_at":"t")";

// One row of the table: which record type to read the input as, the input itself, and the full
// text that must come back.
struct Case {
    std::string (*read)(std::string_view);
    // A std::string and not a C string, because some rows join the shared keys and some hold bytes
    // that are not valid UTF-8.
    std::string input;
    std::string expected;
};

// Reading stops at the first error, so many inputs are left unfinished on purpose. A repeated key
// fails as soon as its name is read: in {"locale":"a","locale":nul} that is column 22, and the
// broken nul is never reached. An array fills the fields in order and may stop short only where
// the rest have defaults. That is why [] gives "invalid length 3": the first three fields have
// defaults and the fourth, total_skills, has none.
TEST(StrictJson, ReadsRecordsOrFailsWithTheExactMessage) {
    // Integers are tried as 64-bit values first. 9223372036854775808 still fits an unsigned one,
    // so for i64 it is an invalid value; one below the i64 minimum fits neither and is reported as
    // floating point. A skipped value is checked less closely than a read one: 1e999 and a lone
    // surrogate escape pass under an unknown key, but fail in a known one. Bytes that are not
    // UTF-8 fail in both, and the column is that of the closing quote.
    const Case cases[] = {
        // Empty input and the smallest documents.
        {analysis, "", "EOF while parsing a value at line 1 column 0"},
        {analysis, " \n\t", "EOF while parsing a value at line 2 column 1"},
        {analysis, "{}", "missing field `total_skills` at line 1 column 2"},
        {analysis, "[]", "invalid length 3, expected struct SkillAnalysis with 6 elements at line 1 column 2"},
        {analysis, R"({"total_skills":1})", "missing field `categories` at line 1 column 18"},
        {analysis, "{", "EOF while parsing an object at line 1 column 1"},
        {analysis, R"("x")", "invalid type: string \"x\", expected struct SkillAnalysis at line 1 column 3"},
        {analysis, "null", "invalid type: null, expected struct SkillAnalysis at line 1 column 4"},
        {analysis, "5 5", "invalid type: integer `5`, expected struct SkillAnalysis at line 1 column 1"},
        {analysis, "x", "expected value at line 1 column 1"},

        // The array form: values in declaration order; too short or too long.
        {analysis, R"(["a",-5,"en",3,[],"t"])",
         R"({"analysis_id":"a","taxonomy_version":-5,"locale":"en","total_skills":3,"categories":[],"analyzed_at":"t"})"},
        {analysis, R"(["a",-5,"en",3,[]])",
         "invalid length 5, expected struct SkillAnalysis with 6 elements at line 1 column 18"},
        {analysis, R"(["a",-5,"en",3,[],"t",1])", "trailing characters at line 1 column 23"},
        {analysis, R"(["a",-5,"en",3,[],"t",])", "trailing comma at line 1 column 23"},
        {analysis, R"(["a" -5])", "expected `,` or `]` at line 1 column 6"},

        // White space may follow the record; nothing else may.
        {analysis, "{" + kAnalysisKeys + "} \r\n\t\n", kMinimalAnalysis},
        {analysis, "{" + kAnalysisKeys + "}\n x", "trailing characters at line 2 column 2"},

        // Keys: exact match, repeats refused before the second value is looked at, unknown ones skipped.
        {analysis, R"({"total_skills":1, "total_skills" :2})", "duplicate field `total_skills` at line 1 column 34"},
        {analysis, R"({"locale":"a","locale":nul})", "duplicate field `locale` at line 1 column 22"},
        {analysis, R"({"x":1,"x":[{"y":null,"z":-1.5e3,"w":1e999}],"Total_skills":"no",)" + kAnalysisKeys + "}",
         kMinimalAnalysis},
        {analysis, R"({"x":"\udc00",)" + kAnalysisKeys + "}", kMinimalAnalysis},
        {analysis, "{\"unknown key \xc3\xa9 longer than a word\":\"x\\ud800\"," + kAnalysisKeys + "}",
         kMinimalAnalysis},
        // A key is matched by its text, escapes resolved.
        {analysis, R"({"loc\u0061le":"abcdefgh",)" + kAnalysisKeys + "}", analysis_with_locale("abcdefgh")},
        {analysis, R"({"locale":"a","loc\u0061le":"b"})", "duplicate field `locale` at line 1 column 27"},
        {analysis, R"({"locale\udc00":"a"})", "lone leading surrogate in hex escape at line 1 column 14"},
        {analysis, R"({"abcdefghijklmnopqrstuvwxyz)", "EOF while parsing a string at line 1 column 28"},

        // Types: null is no value of any key, and nothing is converted between kinds.
        {analysis, R"({"locale":null})", "invalid type: null, expected a string at line 1 column 14"},
        {analysis, R"({"locale":["a"]})", "invalid type: sequence, expected a string at line 1 column 10"},
        {analysis, R"({"categories":{}})", "invalid type: map, expected a sequence at line 1 column 14"},
        {analysis, R"({"categories":"x"})", "invalid type: string \"x\", expected a sequence at line 1 column 17"},
        {analysis, R"({"categories":[5]})",
         "invalid type: integer `5`, expected struct CategoryResult at line 1 column 16"},
        {analysis, R"({"categories":[[[[[[[]]]]]]]})",
         "invalid type: sequence, expected a string at line 1 column 16"},
        {analysis, "{\n  \"total_skills\": 1,\n  \"categories\": [],\n  \"analyzed_at\": 7\n}",
         "invalid type: integer `7`, expected a string at line 4 column 18"},

        // Numbers.
        {analysis, R"({"taxonomy_version":-9223372036854775808,"total_skills":18446744073709551615,"categories":[],"analyzed_at":"t"})",
         R"({"analysis_id":"","taxonomy_version":-9223372036854775808,"locale":"","total_skills":18446744073709551615,"categories":[],"analyzed_at":"t"})"},
        {analysis, R"({"taxonomy_version":2.0})", "invalid type: floating point `2.0`, expected i64 at line 1 column 23"},
        {analysis, R"({"taxonomy_version":1e2})", "invalid type: floating point `100.0`, expected i64 at line 1 column 23"},
        {analysis, R"({"taxonomy_version":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 39"},
        {analysis, R"({"taxonomy_version":-9223372036854775809})",
         "invalid type: floating point `-9.223372036854776e18`, expected i64 at line 1 column 40"},
        {analysis, R"({"taxonomy_version":"1"})", "invalid type: string \"1\", expected i64 at line 1 column 23"},
        {analysis, R"({"total_skills":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 18"},
        {analysis, R"({"total_skills":18446744073709551616})",
         "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 36"},
        {analysis, R"({"total_skills":true})", "invalid type: boolean `true`, expected u64 at line 1 column 20"},
        {analysis, R"({"total_skills":1e400})", "number out of range at line 1 column 21"},
        {analysis, R"({"locale":1e400})", "number out of range at line 1 column 15"},
        {analysis, R"({"total_skills":01})", "invalid number at line 1 column 18"},
        {analysis, R"({"total_skills":1.})", "invalid number at line 1 column 19"},
        {analysis, R"({"total_skills":1e+})", "invalid number at line 1 column 20"},
        {analysis, R"({"total_skills":-})", "invalid number at line 1 column 18"},
        {analysis, R"({"locale":"a")", "EOF while parsing an object at line 1 column 13"},

        // Strings: escapes, surrogate pairs, raw control characters.
        {analysis, R"({"locale":"\"\\\/\b\f\n\r\t\u00e9\uD83D\ude00\u0000",)" + kAnalysisKeys + "}",
         analysis_with_locale(R"(\"\\/\b\f\n\r\té😀\u0000)")},
        {analysis, R"({"locale":"\udc00"})", "lone leading surrogate in hex escape at line 1 column 17"},
        {analysis, R"({"locale":"\ud800\u0041"})", "lone leading surrogate in hex escape at line 1 column 23"},
        {analysis, R"({"locale":"\ud800x"})", "unexpected end of hex escape at line 1 column 18"},
        {analysis, R"({"locale":"\ud800)", "EOF while parsing a string at line 1 column 17"},
        {analysis, R"({"locale":"\q"})", "invalid escape at line 1 column 13"},
        {analysis, R"({"locale":"\u12G4"})", "invalid escape at line 1 column 17"},
        {analysis, R"({"locale":"\u12)", "EOF while parsing a string at line 1 column 15"},
        {analysis, "{\"locale\":\"a\tb\"}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 13"},
        {analysis, R"({"locale":"abc)", "EOF while parsing a string at line 1 column 14"},
        // The same in strings longer than a machine word, where plain runs are read a word at a time.
        {analysis, R"({"locale":"abcdefghij\u00e9klmnopqrstuvwxyz",)" + kAnalysisKeys + "}",
         analysis_with_locale("abcdefghij\u00e9klmnopqrstuvwxyz")},
        {analysis, "{\"locale\":\"abcdefghij\xc3\xa9klmnopqrstuvwxyz\"," + kAnalysisKeys + "}",
         analysis_with_locale("abcdefghij\u00e9klmnopqrstuvwxyz")},
        {analysis, "{\"locale\":\"abcdefghij\tklmnopqrstuvwxyz\"}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 22"},
        {analysis, "{\"locale\":\"abcdefghijklmnop\xff qrstuvwxyz\"}",
         "invalid unicode code point at line 1 column 40"},
        {analysis, "{\"locale\":\"abcdefghijklmnopqrstu\xe2\x82\"}", "invalid unicode code point at line 1 column 35"},
        {analysis, R"({"locale":"abcdefghijklmnopqrstuvwxyz\)", "EOF while parsing a string at line 1 column 38"},

        // Bytes that are not UTF-8, in a text value, a key, or a skipped value.
        {analysis, "{\"locale\":\"\xff\"}", "invalid unicode code point at line 1 column 13"},
        {analysis, "{\"\xed\xa0\x80\":1}", "invalid unicode code point at line 1 column 6"},
        {analysis, "{\"x\":[\"ok\",\"\xc0\xaf\"]}", "invalid unicode code point at line 1 column 15"},

        // Malformed JSON.
        {analysis, R"({"locale" "a"})", "expected `:` at line 1 column 11"},
        {analysis, R"({"locale":"a" "b"})", "expected `,` or `}` at line 1 column 15"},
        {analysis, R"({1:2})", "key must be a string at line 1 column 2"},
        {analysis, R"({,})", "key must be a string at line 1 column 2"},
        {analysis, R"({"locale":"a",})", "trailing comma at line 1 column 15"},
        {analysis, R"({"x":[1 2]})", "expected `,` or `]` at line 1 column 9"},
        {analysis, R"({"x":[1,]})", "trailing comma at line 1 column 9"},
        {analysis, R"({"x":{"a":1,}})", "trailing comma at line 1 column 13"},
        {analysis, R"({"x":tru})", "expected ident at line 1 column 9"},
        {analysis, R"({"x":nul)", "EOF while parsing a value at line 1 column 8"},
        {analysis, R"({"x":})", "expected value at line 1 column 6"},
        {analysis, R"({"x":[1,2)", "EOF while parsing a list at line 1 column 9"},
        {analysis, R"({"x":{"a":1)", "EOF while parsing an object at line 1 column 11"},
        {analysis, R"({"x":1,)", "EOF while parsing a value at line 1 column 7"},

        // Nested records: each with its own defaults; a failure inside ends the whole read.
        {analysis,
         R"({"total_skills":1,"categories":[{"id":"c","label":"L","icon":"i","skills":[)"
         R"({"skill_id":"s","slug":"g","name":"n","description":"d","category_id":"c","confidence":1}]}],"analyzed_at":"t"})",
         R"({"analysis_id":"","taxonomy_version":0,"locale":"","total_skills":1,"categories":[{"id":"c","label":"L",)"
         R"("icon":"i","description":"","semantic_fingerprint":"","confidence":0.0,"skills":[{"skill_id":"s",)"
         R"("slug":"g","name":"n","description":"d","category_id":"c","assignment_reason":"","confidence":1.0,"tags":[]}]}],"analyzed_at":"t"})"},
        {analysis,
         R"({"categories":[{"id":"c","label":"L","icon":"i","skills":[{"skill_id":"s","slug":"g","name":"n","category_id":"c"}]}]})",
         "missing field `description` at line 1 column 114"},
        {analysis, R"({"categories":[{}])", "missing field `id` at line 1 column 17"},
        {analysis, R"({"categories":[{"confidence":null}]})",
         "invalid type: null, expected f64 at line 1 column 33"},

        // The summary: twelve required keys, the other six default.
        {summary, "{" + kSummaryKeys + R"(,"summary_version":""})",
         R"({"one_liner":"","best_for":[],"outputs":[],"example_requests":[],"requirements":[],"warnings":[],)"
         R"("tagline":"T","purpose":"P","core_capabilities":["c"],"when_to_use":[],"how_to_use":[],)"
         R"("slash_commands":["/x"],"keywords":[],"category":"k","confidence":1.0,"generated_locale":"en-US",)"
         R"("generated_at":"t","summary_version":""})"},
        {summary, "{" + kSummaryKeys + "}", "missing field `summary_version` at line 1 column 202"},
        {summary, R"({"confidence":"1"})", "invalid type: string \"1\", expected f64 at line 1 column 17"},
        {summary, R"({"best_for":"a"})", "invalid type: string \"a\", expected a sequence at line 1 column 15"},
        {summary, R"({"best_for":["a",1]})", "invalid type: integer `1`, expected a string at line 1 column 18"},
        {summary, R"({"one_liner":null})", "invalid type: null, expected a string at line 1 column 17"},
        {summary, R"(["",[],[],[],[],[]])",
         "invalid length 6, expected struct SkillHumanSummary with 18 elements at line 1 column 19"},

        // The generation plan: the mode's default only for an absent key.
        {plan, R"({"generation_id":"g","total_skills":2,"generated_at":"t"})",
         R"({"generation_id":"g","locale":"","organization_mode":"incremental","total_skills":2,"status":"",)"
         R"("updates":[],"creates":[],"message":"","generated_at":"t"})"},
        {plan,
         R"({"generation_id":"g","organization_mode":"","total_skills":2,"generated_at":"t","updates":[{"loadout_id":"l"}],)"
         R"("creates":[["b","B","goal","why",["s"]]]})",
         R"({"generation_id":"g","locale":"","organization_mode":"","total_skills":2,"status":"",)"
         R"("updates":[{"loadout_id":"l","add_skill_slugs":[],"reason":"","confidence":0.0}],)"
         R"("creates":[{"id":"b","name":"B","goal":"goal","why_useful":"why","skill_slugs":["s"],"expected_outputs":[],"confidence":0.0}],)"
         R"("message":"","generated_at":"t"})"},
        {plan, R"({"generation_id":"g","total_skills":2})", "missing field `generated_at` at line 1 column 38"},
        {plan, R"({"updates":[{"reason":"r"}]})", "missing field `loadout_id` at line 1 column 26"},
        {plan, R"({"creates":[["b","B","goal"]]})",
         "invalid length 3, expected struct GeneratedLoadoutBlueprint with 7 elements at line 1 column 28"},
    };
    // EXPECT lets the loop go on after a mismatch, so one run lists all failing rows, each with
    // its input.
    for (const auto& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << c.input;
}

// Covers both ends of the skip: a nested value that closes properly and is followed by known keys,
// and one that breaks off at its innermost point.
TEST(StrictJson, SkipsAnUnknownValueOfAnyDepthWithoutRecursion) {
    // One call per level would need a million stack frames, far more than a usual stack holds, so
    // a recursive skip would crash here.
    constexpr size_t depth = 1'000'000;
    std::string nested;
    // Even levels open a list and odd ones a map, so the reader must remember which kind each
    // level is. The text is 500,000 times 1 byte plus 500,000 times 5, or 3,000,000 bytes.
    for (size_t i = 0; i < depth; ++i) nested += i % 2 ? R"({"k":)" : "[";
    std::string closing;
    // Brackets close from the inside out. The test looks at i before lowering it, so the body sees
    // 999,999 down to 0 and the unsigned index never wraps inside it.
    for (size_t i = depth; i-- > 0;) closing += i % 2 ? "}" : "]";
    // The required keys come after the deep value, so the read succeeds only if the skip ends
    // exactly at its last bracket.
    EXPECT_EQ(analysis(R"({"deep":)" + nested + "1" + closing + "," + kAnalysisKeys + "}"), kMinimalAnalysis);
    // Read directly and not through outcome(), to look at the message, line and column one by one.
    const auto unclosed = strict_json::read_json<SkillAnalysis>(R"({"deep":)" + nested + "1");
    ASSERT_FALSE(unclosed.has_value());
    // The error names the innermost container still open. The last level has index 999,999, which
    // is odd and therefore a map, so it says object and not list.
    EXPECT_EQ(unclosed.error().message, "EOF while parsing an object");
    EXPECT_EQ(unclosed.error().line, 1u);
    // The 8 bytes of {"deep": come first, then the nested text, then the single 1, so the input
    // ends at column 3,000,009.
    EXPECT_EQ(unclosed.error().column, 8 + nested.size() + 1);
}

}  // namespace
}  // namespace dornavelt
