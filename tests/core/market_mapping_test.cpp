/*
 * Checks how answers from the two skill registries are turned into listings, details and error
 * messages. Small helpers come first: settings, typed lookups, security status, times, identifiers
 * and form encoding. The tests of whole search and detail answers then show those rules combined,
 * comparing the output with JSON fixtures or with exact text. Tests on the MarketMapping fixture
 * depend on two environment variables, since the base addresses end up in the canonical URLs. The
 * last part reads a public directory snapshot strictly and merges it with a listing found earlier.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "fs_fixture.hpp"
#include "util/json_forms.hpp"
#include "services/market/detail.hpp"
#include "services/market/form_encoding.hpp"
#include "services/market/listing.hpp"
#include "services/http/request.hpp"
#include "services/market/registry_errors.hpp"
#include "services/market/settings.hpp"
#include "services/market/validate.hpp"
#include "services/market/skills_sh.hpp"
#include "util/strict_json/record.hpp"

namespace dornavelt::services::market {
namespace {

using nlohmann::json;
using testing::ScopedEnv;

const std::string kFixtures = std::string(DORNAVELT_TEST_FIXTURES) + "/market/";

// Malformed JSON makes parse throw, so a damaged fixture fails the test that reads it.
json fixture(const std::string& name) { return json::parse(testing::read_file(kFixtures + name)); }

// The two addresses the expected listings are written against.
class MarketMapping : public ::testing::Test {
protected:
    ScopedEnv registry_{"DORNAVELT_CLAWHUB_URL", " https://registry.test// "};
    ScopedEnv directory_{"DORNAVELT_SKILLS_DIRECTORY_URL", "https://directory.test"};
};

TEST_F(MarketMapping, SettingsAreTrimmedAndReadEachTime) {
    EXPECT_EQ(clawhub_base_url(), "https://registry.test");
    // The two settings differ in form: the registry address has no final slash, while the
    // directory prefix ends in exactly one, whether none or three were given.
    EXPECT_EQ(skills_directory_prefix(), "https://directory.test/");
    {
        // Hides the fixture's value until the block ends. The new value is seen at once, so the
        // setting cannot be cached.
        ScopedEnv slashes("DORNAVELT_SKILLS_DIRECTORY_URL", "https://directory.test///");
        EXPECT_EQ(skills_directory_prefix(), "https://directory.test/");
    }
    // Blank values fall back to the build's defaults, which this build leaves empty.
    ScopedEnv blank("DORNAVELT_CLAWHUB_URL", "  \t");
    ScopedEnv unset("DORNAVELT_SKILLS_DIRECTORY_URL", nullptr);
    EXPECT_EQ(clawhub_base_url(), DORNAVELT_DEFAULT_CLAWHUB_URL);
    EXPECT_EQ(skills_directory_prefix(), std::string(DORNAVELT_DEFAULT_SKILLS_DIRECTORY_URL) + "/");
}

TEST(MarketLookups, OnlyTheWantedKindCounts) {
    // Paths are tried in order and a value of the wrong kind is passed over. In the first case
    // 12.0 is a floating point number, so the 7 at /b is taken. 9223372036854775808 is one more
    // than int64_t can hold, so /b gives 1, while the largest and smallest int64_t values are
    // accepted.
    const struct {
        const char* value;
        std::optional<int64_t> integer;
    } integers[] = {
        {R"({"a": 12.0, "b": 7})", 7},
        {R"({"a": "12"})", std::nullopt},
        {R"({"a": -5, "b": 7})", -5},
        {R"({"a": 1e3})", std::nullopt},
        {R"({"a": 9223372036854775808, "b": 1})", 1},
        {R"({"a": 9223372036854775807})", std::numeric_limits<int64_t>::max()},
        {R"({"a": -9223372036854775808})", std::numeric_limits<int64_t>::min()},
        {R"({"a": {"b": 3}})", std::nullopt},
    };
    for (const auto& c : integers) EXPECT_EQ(find_integer(json::parse(c.value), {"/a", "/b"}), c.integer) << c.value;

    // An empty string is still text and ends the search, while a number or null does not count.
    EXPECT_EQ(find_text(json::parse(R"({"a": 5, "b": ""})"), {"/a", "/b"}), "");
    EXPECT_EQ(find_text(json::parse(R"({"a": null})"), {"/a", "/b"}), std::nullopt);
    // The text "true" is not a flag, so the search moves on to /b. The false found there is an
    // answer, unlike nullopt, which means that no flag was found.
    EXPECT_EQ(find_flag(json::parse(R"({"a": "true", "b": false})"), {"/a", "/b"}), false);
    EXPECT_EQ(find_flag(json::parse(R"({"a": 1})"), {"/a", "/b"}), std::nullopt);
    // A step through something that is not an object leads nowhere.
    EXPECT_EQ(find_text(json::parse(R"({"a": ["x"], "b": "y"})"), {"/a/x", "/b"}), "y");
}

TEST(MarketSecurity, ClawhubStatusAndDirectoryScanners) {
    // Flags are asked first: a true one gives "warning" whatever the verdict says. After that the
    // first verdict that is text is returned as written. With clawHubVerdict 3 and verdict "", the
    // number is skipped and the empty text wins over status "ok". Without a flag or verdict to
    // use, the result is "unreviewed".
    const std::pair<const char*, const char*> clawhub[] = {
        {"{}", "unreviewed"},
        {"5", "unreviewed"},
        {R"({"isSuspicious": true, "moderation": {"verdict": "clean"}})", "warning"},
        // A false first flag stops the flags; the verdicts come next.
        {R"({"isSuspicious": false, "native": {"skill": {"isSuspicious": true}}})", "unreviewed"},
        {R"({"isSuspicious": false, "skill": {"isSuspicious": true}, "moderation": {"verdict": "clean"}})", "clean"},
        {R"({"isSuspicious": "true", "skill": {"isSuspicious": true}})", "warning"},
        {R"({"trust": {"clawHubVerdict": 3}, "moderation": {"verdict": "", "status": "ok"}})", ""},
        {R"({"trust": {"clawHubVerdict": "Suspicious"}, "moderation": {"verdict": "clean"}})", "Suspicious"},
        {R"({"moderation": {"status": "pending"}})", "pending"},
    };
    for (const auto& [value, expected] : clawhub) EXPECT_EQ(security_status(json::parse(value)), expected) << value;

    // One "warn" or "fail" is enough for "warning", in whatever position it stands. "clean" needs
    // a "pass" and no other status text: an entry without a status is ignored, but "unknown" or
    // "PASS" leads to "unreviewed". A list in place of the object counts as no scanners at all.
    const std::pair<const char*, const char*> scanners[] = {
        {R"({"a": {"status": "pass"}, "b": {}})", "clean"},
        {R"({"a": {"status": "pass"}, "b": {"status": "warn"}})", "warning"},
        {R"({"a": {"status": "fail"}, "b": {"status": "pass"}})", "warning"},
        {R"({"a": {"status": "PASS"}})", "unreviewed"},
        {R"({"a": {"status": "pass"}, "b": {"status": "unknown"}})", "unreviewed"},
        {R"({"a": {"status": 1}, "b": "pass"})", "unreviewed"},
        {"{}", "unreviewed"},
        {R"([{"status": "pass"}])", "unreviewed"},
        {"null", "unreviewed"},
    };
    for (const auto& [value, expected] : scanners) {
        // Puts the scanners where the function looks for them, at trust.upstreamScanners.
        const json item = {{"trust", {{"upstreamScanners", json::parse(value)}}}};
        EXPECT_EQ(upstream_scanner_status(item), expected) << value;
    }
    EXPECT_EQ(upstream_scanner_status(json::object()), "unreviewed");
}

TEST(MarketTimes, MillisecondsBecomeRfc3339WithinTheYears1To9999) {
    // The first integer found decides, even when it is out of range: 253402300800000 is one
    // millisecond past the year 9999 and gives nothing, although /b holds 0. A text at /a is not
    // an integer, so there /b is used. Milliseconds appear as three digits when they are not zero,
    // so 120 stays ".120". Times before 1970 round down to the earlier second: -1 is 23:59:59 plus
    // 999 ms.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {R"({"a": 0})", "1970-01-01T00:00:00+00:00"},
        {R"({"a": -1})", "1969-12-31T23:59:59.999+00:00"},
        {R"({"a": 1700000000123})", "2023-11-14T22:13:20.123+00:00"},
        {R"({"a": 1700000000120})", "2023-11-14T22:13:20.120+00:00"},
        {R"({"a": 1700000000000})", "2023-11-14T22:13:20+00:00"},
        {R"({"a": 253402300799999})", "9999-12-31T23:59:59.999+00:00"},
        {R"({"a": -62135596800000})", "0001-01-01T00:00:00+00:00"},
        {R"({"a": 253402300800000, "b": 0})", std::nullopt},
        {R"({"a": -62135596800001, "b": 0})", std::nullopt},
        {R"({"a": "2023-11-14", "b": 0})", "1970-01-01T00:00:00+00:00"},
        {R"({"a": 1700000000000.0})", std::nullopt},
        {R"({"a": -9223372036854775808})", std::nullopt},
        {"{}", std::nullopt},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(millis_at(json::parse(value), {"/a", "/b"}), expected) << value;
}

TEST(MarketValidators, IdentifiersAndDirectoryIds) {
    // These two lengths stand on either side of the limit: 128 characters pass and 129 do not.
    const std::string max(128, 'a'), over(129, 'a');
    // ASCII letters, digits, "-", "_" and "." are accepted. "." and ".." pass here as whole
    // identifiers, though the directory ids below refuse them as parts.
    const std::pair<std::string, bool> identifiers[] = {
        {max, true}, {over, false}, {".", true}, {"..", true}, {"a b", false}, {"", false},
        {"A-z_0.9", true}, {"é", false}, {"a/b", false},
    };
    for (const auto& [value, ok] : identifiers) {
        const auto checked = validate_identifier(value, "owner");
        EXPECT_EQ(checked.has_value(), ok) << value;
        if (!checked) {
            // The second argument of validate_identifier names the field in the message. The
            // rejected value is not repeated, whereas the message for directory ids includes it.
            EXPECT_EQ(checked.error().display(), "Invalid input: Invalid market owner");
        }
    }

    // An id has two or three parts divided by "/". "a/b/" fails because its third part is empty,
    // and "." or ".." may not be a whole part. "..x/.b" passes since its parts merely begin with
    // dots. The limit of 128 applies to each part, not to the whole id.
    const std::pair<std::string, bool> ids[] = {
        {"a/b", true},        {"a/b/c", true},      {"a", false},          {"a/b/c/d", false},
        {"a/b/", false},      {"a/./b", false},     {"a/../b", false},     {"/a/b", false},
        {"a//b", false},      {"a b/c", false},     {max + "/" + max, true}, {"a/" + over, false},
        {"..x/.b", true},
    };
    for (const auto& [id, ok] : ids) {
        const auto checked = validate_skills_sh_id(id);
        EXPECT_EQ(checked.has_value(), ok) << id;
        if (!checked) {
            EXPECT_EQ(checked.error().display(), "Invalid input: Invalid public skills directory id: " + id);
        }
    }
}

TEST(MarketForm, EncodesAsAWebForm) {
    // Web form rules differ from those for URL paths: a space becomes "+" and "~" is escaped,
    // while "*", "-", "." and "_" stay. Other characters are escaped byte by byte, so the two
    // UTF-8 bytes of é give "%C3%A9".
    const std::pair<const char*, const char*> cases[] = {
        {"pdf kit", "pdf+kit"}, {"~", "%7E"}, {"\xC3\xA9", "%C3%A9"}, {"*-._", "*-._"}, {"&=+/?%", "%26%3D%2B%2F%3F%25"},
        {"AZaz09", "AZaz09"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(form_encode(value), expected) << value;
    // Pairs keep the order in which they are given, and names and values are joined after
    // encoding.
    EXPECT_EQ(form_query({{"q", "a b"}, {"nonSuspiciousOnly", "true"}, {"limit", "30"}}),
              "q=a+b&nonSuspiciousOnly=true&limit=30");
}

// Without retry_after the header is left out entirely, which is a different input from an empty
// header.
http::Response answer(long status, std::string body, std::optional<std::string> retry_after = std::nullopt) {
    http::Response response;
    response.status = status;
    if (retry_after) response.headers.push_back({"retry-after", *retry_after});
    response.body = std::move(body);
    return response;
}

TEST(MarketErrors, RetryAfterForSearchAndForDetail) {
    // Search needs a number: one optional "+", then digits alone, with a value that fits uint64_t.
    // 18446744073709551615 is the largest such value, and one more gives nothing. Detail quotes
    // the header text as it came, so a date or stray blanks show up in the message. A header with
    // byte 0x7f or 0x80 is ignored by both, but a tab is kept in the detail text.
    const struct {
        std::optional<std::string> header;
        std::optional<uint64_t> search_seconds;
        const char* detail_suffix;
    } cases[] = {
        {"30", 30, " Retry after 30 seconds."},
        {"+30", 30, " Retry after +30 seconds."},
        {" 30", std::nullopt, " Retry after  30 seconds."},
        {"30 ", std::nullopt, " Retry after 30  seconds."},
        {"-1", std::nullopt, " Retry after -1 seconds."},
        {"++1", std::nullopt, " Retry after ++1 seconds."},
        {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt, " Retry after Wed, 21 Oct 2015 07:28:00 GMT seconds."},
        {"18446744073709551615", std::numeric_limits<uint64_t>::max(), " Retry after 18446744073709551615 seconds."},
        {"18446744073709551616", std::nullopt, " Retry after 18446744073709551616 seconds."},
        {"3\t", std::nullopt, " Retry after 3\t seconds."},
        {"3\x80", std::nullopt, ""},
        {"3\x7f", std::nullopt, ""},
        {std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const std::string shown = c.header.value_or("(none)");
        const auto search = ensure_success(answer(429, "", c.header));
        ASSERT_FALSE(search) << shown;
        EXPECT_EQ(search.error().message, "ClawHub returned 429 Too Many Requests") << shown;
        EXPECT_EQ(search.error().retry_after_seconds, c.search_seconds) << shown;
        // The body is trimmed for the detail message, so " gone \n" appears as "gone" before the
        // retry suffix.
        EXPECT_EQ(http_error(answer(404, " gone \n", c.header)).display(),
                  std::string("HTTP error: ClawHub returned 404 Not Found: gone") + c.detail_suffix)
            << shown;
    }
}

TEST(MarketErrors, BodiesOfFailedAnswers) {
    // An empty body still leaves the colon and blank at the end of the detail message.
    EXPECT_EQ(http_error(answer(500, "")).display(), "HTTP error: ClawHub returned 500 Internal Server Error: ");
    // Search uses the body itself as its message and keeps the blanks around it. A body of nothing
    // but whitespace is replaced by the status line.
    EXPECT_EQ(ensure_success(answer(503, "  busy  ")).error().message, "  busy  ");
    EXPECT_EQ(ensure_success(answer(502, " \r\n\t")).error().message, "ClawHub returned 502 Bad Gateway");
    // Invalid bytes are replaced; a body that broke off reads as empty.
    EXPECT_EQ(ensure_success(answer(500, "bad \xFF byte")).error().message, "bad \uFFFD byte");
    auto broken = answer(500, "half a bo");
    // Marks the body as cut off, so the part that did arrive must not appear in either message.
    broken.body_complete = false;
    EXPECT_EQ(ensure_success(broken).error().message, "ClawHub returned 500 Internal Server Error");
    EXPECT_EQ(http_error(broken).display(), "HTTP error: ClawHub returned 500 Internal Server Error: ");
    // The range 200 to 299 counts as success. A redirect such as 302 is reported as a failure.
    for (long status : {200L, 204L, 299L}) EXPECT_TRUE(ensure_success(answer(status, "x"))) << status;
    EXPECT_FALSE(ensure_success(answer(302, "")));
}

TEST_F(MarketMapping, SearchResultsOfBothSources) {
    const json answer = fixture("registry/search.json");
    json listings = json::array();
    for (const auto& item : answer["results"]) {
        // Items that parse_search_item rejects are left out, and the rest keep their order.
        // Reading the written text back lets the comparison ignore key order.
        if (auto skill = parse_search_item(item)) listings.push_back(json::parse(to_json_text(*skill)));
    }
    const json expected = fixture("search_listings.json");
    EXPECT_EQ(listings, expected) << listings.dump(1);
}

TEST_F(MarketMapping, DetailAnswers) {
    const auto detail = parse_detail(fixture("registry/skills/acme/pdf-kit.json"), "acme", "pdf-kit");
    ASSERT_TRUE(detail) << detail.error().display();
    EXPECT_EQ(json::parse(to_json_text(*detail)), fixture("detail_expected.json")) << to_json_text(*detail);

    // A missing "skill" and a null one fail differently: the first is a bad answer, the second a
    // skill without text. The description serves as SKILL.md and must hold something besides
    // whitespace, yet " x " keeps its blanks. A version given as the number 2 is not text and
    // becomes null, while the license beside it is still read.
    const std::pair<const char*, const char*> cases[] = {
        {"{}", "HTTP error: ClawHub detail response did not include a skill"},
        {R"([{"skill": {"description": "x"}}])", "HTTP error: ClawHub detail response did not include a skill"},
        {R"({"skill": null})", "No SKILL.md found in: acme/pdf-kit"},
        {R"({"skill": {"description": " \n\t"}})", "No SKILL.md found in: acme/pdf-kit"},
        {R"({"skill": {"description": 5}})", "No SKILL.md found in: acme/pdf-kit"},
        // Without latestVersion: no version, license or changelog; a topics text is no list; the setup no array.
        {R"({"skill": {"description": " x ", "requiresApiKey": true, "topics": "pdf"}, "metadata": {"setup": {}}})",
         R"({"skill":{"source":"clawhub","remote_id":"acme/pdf-kit","owner":"acme","slug":"pdf-kit","name":"pdf-kit",)"
         R"("summary":"","version":null,"downloads":0,"installs":0,"stars":0,"updated_at":null,)"
         R"("canonical_url":"https://registry.test/acme/skills/pdf-kit","official":false,)"
         R"("security_status":"unreviewed","requires_api_key":true,"local_status":"available"},)"
         R"("skill_md":" x ","license":null,"changelog":null,"topics":[],"requirements":[]})"},
        {R"({"skill": {"description": "x"}, "latestVersion": {"version": 2, "license": "MIT"}})",
         R"({"skill":{"source":"clawhub","remote_id":"acme/pdf-kit","owner":"acme","slug":"pdf-kit","name":"pdf-kit",)"
         R"("summary":"","version":null,"downloads":0,"installs":0,"stars":0,"updated_at":null,)"
         R"("canonical_url":"https://registry.test/acme/skills/pdf-kit","official":false,)"
         R"("security_status":"unreviewed","requires_api_key":false,"local_status":"available"},)"
         R"("skill_md":"x","license":"MIT","changelog":null,"topics":[],"requirements":[]})"},
    };
    for (const auto& [answer, expected] : cases) {
        // Owner and slug come from these arguments, so the listing gets its remote id, name and
        // URL even when the answer contains none of them.
        const auto parsed = parse_detail(json::parse(answer), "acme", "pdf-kit");
        EXPECT_EQ(parsed ? to_json_text(*parsed) : parsed.error().display(), expected) << answer;
    }
}

}  // namespace
}  // namespace dornavelt::services::market

namespace dornavelt::services::market {
namespace {

// Gives one text for each way this can end. The prefix "read: " marks a snapshot that could not be
// parsed, which keeps it apart from one that was read but refused by build_skills_sh_detail.
std::string outcome(const MarketSkill& skill, std::string_view snapshot_json) {
    const auto snapshot = strict_json::read_json<SkillsShSnapshot>(snapshot_json);
    if (!snapshot) return "read: " + snapshot.error().display();
    const auto detail = build_skills_sh_detail(skill, *snapshot);
    return detail ? to_json_text(*detail) : detail.error().display();
}

TEST(SkillsShDetail, SnapshotReadingAndTheDetailBuiltFromIt) {
    MarketSkill listing;
    listing.source = "skills-sh";
    listing.remote_id = "acme/tools/pdf";
    listing.owner = "acme";
    listing.slug = "pdf";
    listing.name = "PDF";
    // Downloads and installs start at 10 and 20, but the expected text has 99 for both, since the
    // snapshot's installs replaces the two. Other fields, such as local_status, must come through
    // unchanged.
    listing.downloads = 10;
    listing.installs = 20;
    listing.canonical_url = "https://directory.test/acme/tools/pdf";
    listing.security_status = "clean";
    listing.local_status = "name_conflict";
    const std::string skill_prefix =
        R"({"skill":{"source":"skills-sh","remote_id":"acme/tools/pdf","owner":"acme","slug":"pdf","name":"PDF",)"
        R"("summary":"","version":null,"downloads":99,"installs":99,"stars":0,"updated_at":null,)"
        R"("canonical_url":"https://directory.test/acme/tools/pdf","official":false,"security_status":"clean",)"
        R"("requires_api_key":false,"local_status":"name_conflict"},)";
    // What a snapshot cannot supply stays null or empty in the detail.
    const std::string empty_rest = R"(,"license":null,"changelog":null,"topics":[],"requirements":[]})";

    // The first file whose last path component is exactly SKILL.md wins, so sub/SKILL.md is used
    // before the one at the root, and skill.md does not match. A snapshot may also be an array
    // with its fields in the order id, installs, hash, files. Error columns count from 1 and point
    // at the last character read: in the case without installs, column 23 is the closing brace.
    const std::pair<std::string, std::string> cases[] = {
        // SKILL.md by its last component, after a read-me; a trailing "/" and "." parts do not count.
        {R"({"id":"acme/tools/pdf","installs":99,"hash":"h","files":[{"path":"README.md","contents":"r"},)"
         R"({"path":"sub/SKILL.md","contents":"# PDF"},{"path":"SKILL.md","contents":"later"}]})",
         skill_prefix + R"("skill_md":"# PDF")" + empty_rest},
        {R"({"id":"acme/tools/pdf","installs":99,"files":[{"path":"a/SKILL.md/.","contents":"dot"}],"extra":[1]})",
         skill_prefix + R"("skill_md":"dot")" + empty_rest},
        {R"(["acme/tools/pdf",99,null,[["SKILL.md/","array form"]]])",
         skill_prefix + R"("skill_md":"array form")" + empty_rest},
        {R"({"id":"acme/tools/pdf","installs":99,"files":[{"path":"skill.md","contents":"x"}]})",
         "No SKILL.md found in: acme/tools/pdf"},
        {R"({"id":"acme/tools/pdf","installs":99,"files":null})",
         "No SKILL.md found in: Public skills directory provided no files for acme/tools/pdf"},
        {R"({"id":"acme/tools/pdf","installs":99,"files":[]})",
         "No SKILL.md found in: Public skills directory provided no files for acme/tools/pdf"},
        {R"({"id":"acme/tools/other","installs":99,"files":[{"path":"SKILL.md","contents":"x"}]})",
         "Invalid input: Public skills directory detail does not match the selected skill"},
        // The reader: installs is a signed integer; hash and files may be null; keys once only.
        {R"({"id":"acme/tools/pdf","installs":12.5})",
         "read: invalid type: floating point `12.5`, expected i64 at line 1 column 38"},
        {R"({"id":"acme/tools/pdf","installs":12.0})",
         "read: invalid type: floating point `12.0`, expected i64 at line 1 column 38"},
        {R"({"id":"acme/tools/pdf"})", "read: missing field `installs` at line 1 column 23"},
        {R"({"id":"a","id":"a","installs":1})", "read: duplicate field `id` at line 1 column 14"},
        {R"({"id":"a","installs":1,"files":[{"path":"SKILL.md"}]})",
         "read: missing field `contents` at line 1 column 51"},
        {R"({"id":"a","installs":1,"files":"SKILL.md"})",
         "read: invalid type: string \"SKILL.md\", expected a sequence at line 1 column 41"},
    };
    for (const auto& [snapshot, expected] : cases) EXPECT_EQ(outcome(listing, snapshot), expected) << snapshot;

    // The ids agree here, so the source alone causes the refusal.
    MarketSkill clawhub = listing;
    clawhub.source = "clawhub";
    EXPECT_EQ(outcome(clawhub, R"({"id":"acme/tools/pdf","installs":1,"files":[{"path":"SKILL.md","contents":"x"}]})"),
              "Invalid input: Public skills directory detail does not match the selected skill");
}

}  // namespace
}  // namespace dornavelt::services::market
