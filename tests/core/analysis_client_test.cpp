/*
 * Runs the summarising client against a local fake server and checks both ends: the request that
 * arrived and the summary or error that came back. The fixture's answer method sets the reply for
 * the one API path, summarize makes the call, and sent returns the requests recorded there. Tests
 * that set no answer depend on the fake's own successful reply. Recorded requests pile up within a
 * test, so loops that count them reset the fake at the start of each pass.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "online_fixture.hpp"
#include "services/skill_map/client.hpp"
#include "services/skill_map/summarize.hpp"

namespace dornavelt::services::skill_map {
namespace {

using fake::Answer;

constexpr std::string_view kPath = "/api/v1/skills/summarize";

// Three fields carry marker texts that must not leave the machine. The exact body comparison in
// the signing test fails if one of them is ever added to the request.
SkillRecord pdf_kit() {
    SkillRecord skill;
    skill.id = "6f1c2a7e-0000-4000-8000-000000000001";
    skill.slug = "pdf-kit";
    skill.name = "PDF Kit";
    skill.description = "never sent";
    skill.vault_path = "/never/sent";
    skill.checksum = std::string(64, 'a');
    skill.skill_md_excerpt = "never sent";
    return skill;
}

// A complete summary apart from warnings, which is left out. Tests erase or override single keys
// to get their variants. The empty list is spelled json::array() because empty braces would not
// produce a JSON array.
nlohmann::json summary_json() {
    return {{"tagline", "t"},          {"purpose", "p"},       {"core_capabilities", {"c"}},
            {"when_to_use", {"w"}},     {"how_to_use", {"h"}},  {"slash_commands", nlohmann::json::array()},
            {"keywords", {"k"}},        {"category", "docs"},   {"confidence", 0.5},
            {"generated_locale", "en-US"}, {"generated_at", "2026-01-01T00:00:00+00:00"},
            {"summary_version", "skill-human-summary-v3"}};
}

class AnalysisClient : public ::testing::Test {
protected:
    // The default skill is a temporary bound to a reference; it lives until the calling expression
    // ends, which covers the whole request.
    Result<SkillHumanSummary> summarize(std::optional<std::string_view> locale = std::nullopt,
                                        const SkillRecord& skill = pdf_kit(), std::string_view md = "# PDF Kit\n") {
        return summarize_skill(*client_, skill, md, locale);
    }
    // break_after is the number of body bytes after which the fake breaks off the reply; without
    // it the body arrives whole.
    void answer(int status, std::string body, std::optional<std::size_t> break_after = std::nullopt,
                fake::HeaderList headers = {}) {
        online_.peers().answer(std::string(kPath), Answer{status, std::move(headers), std::move(body), break_after});
    }
    std::vector<fake::RecordedRequest> sent() { return online_.peers().requests(kPath); }

    // Declared before client_, so the environment is ready when the client is created and outlives
    // it on destruction.
    testing::OnlineEnv online_;
    Result<http::HttpClient> client_ = http::HttpClient::create();
};

// Fixed vectors pin the signature. The first two share key and body and differ only in the
// timestamp, so it must be part of what is signed; the last check changes the case of one letter
// in the body.
TEST(AnalysisSignature, HmacOfTimestampColonBody) {
    constexpr std::string_view key = "test_key_0123456789abc";
    constexpr std::string_view body = R"({"id":"acme/tools/pdf-kit"})";
    EXPECT_EQ(sign_request(key, body, 1700000000).value(), "0b3007553d761610a8dc1a07d0812504186c0b89a54482e3efeed6c287afb1ee");
    EXPECT_EQ(sign_request(key, body, 0).value(), "0234326a2b43cfe6a3671cef236a4bc5c11c0d2784e7402ece565d3a77a12eda");
    EXPECT_NE(sign_request(key, R"({"id":"acme/tools/pdf-kiT"})", 0).value(), sign_request(key, body, 0).value());
}

TEST_F(AnalysisClient, TheBodyIsWrittenOnceInByteOrderAndSignedAsSent) {
    SkillRecord skill = pdf_kit();
    skill.name = "PDF 工具\tKit";
    auto summary = summarize("zh", skill, "---\nname: 工具\n---\n\tindented\n");
    ASSERT_TRUE(summary) << summary.error().display();
    const auto requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.refusal, std::nullopt);
    // Keys stand in byte order at both levels, with no spaces. Tabs and newlines are sent as the
    // two-character escapes \t and \n, while the Chinese characters go out as plain UTF-8. The
    // locale "zh" has already become "zh-CN".
    EXPECT_EQ(request.body, "{\"locale\":\"zh-CN\",\"skill\":{\"checksum\":\"" + std::string(64, 'a') +
                                "\",\"id\":\"6f1c2a7e-0000-4000-8000-000000000001\",\"name\":\"PDF 工具\\tKit\","
                                "\"skill_md\":\"---\\nname: 工具\\n---\\n\\tindented\\n\",\"slug\":\"pdf-kit\"}}");
    // A null pointer means the header was absent from the request, so neither of these may be
    // sent.
    EXPECT_EQ(request.header("User-Agent"), nullptr);
    EXPECT_EQ(request.header("Expect"), nullptr);
    EXPECT_EQ(summary->generated_locale, "zh-CN");
}

TEST_F(AnalysisClient, BaseAddressIsTrimmedAndMustMakeAnAbsoluteUrl) {
    const std::string port = std::to_string(online_.peers().port());
    struct Case {
        std::optional<std::string> value;
        bool reaches;
    };
    // Outer whitespace goes first, then trailing slashes, so the first value still joins the API
    // path with a single slash. "///" has nothing left after that, and a host and port without a
    // scheme is not an absolute URL.
    const Case cases[] = {
        {" \t" + online_.peers().base_url() + "//  ", true},
        {online_.peers().base_url() + "/", true},
        {"///", false},
        {"127.0.0.1:" + port, false},
        {"   ", false},  // the build's default, empty here
        {std::nullopt, false},
    };
    for (const auto& c : cases) {
        online_.peers().reset();
        testing::ScopedEnv url("DORNAVELT_API_URL", c.value ? c.value->c_str() : nullptr);
        auto summary = summarize();
        EXPECT_EQ(summary.has_value(), c.reaches) << c.value.value_or("(unset)");
        EXPECT_EQ(sent().size(), c.reaches ? 1u : 0u) << c.value.value_or("(unset)");
        // Counts requests on every path, so one sent to a wrongly joined address would show up
        // here although sent() misses it.
        EXPECT_EQ(online_.peers().requests().size(), c.reaches ? 1u : 0u);
        if (!c.reaches) {
            EXPECT_EQ(summary.error().kind(), AppError::Kind::Http);
        }
    }
}

TEST_F(AnalysisClient, LocaleSetsHeaderBodyAndSummary) {
    // There are just two outcomes. Spaces around the tag, letter case and underscores do not
    // matter, and a leading zh subtag gives zh-CN whatever the region. "chinese" merely starts
    // with similar letters and falls to en-US, as do empty and absent values.
    const std::pair<std::optional<std::string_view>, std::string_view> cases[] = {
        {"zh", "zh-CN"}, {" zh_TW ", "zh-CN"}, {"Zh_Hant_HK", "zh-CN"}, {"en_GB", "en-US"},
        {"chinese", "en-US"}, {"", "en-US"}, {std::nullopt, "en-US"},
    };
    for (const auto& [locale, expected] : cases) {
        online_.peers().reset();
        auto summary = summarize(locale);
        ASSERT_TRUE(summary) << summary.error().display();
        EXPECT_EQ(summary->generated_locale, expected);
        ASSERT_EQ(sent().size(), 1u);
        // The vector from sent() is a temporary that lasts until this statement ends, so the
        // header pointer is used at once and not stored.
        EXPECT_EQ(*sent()[0].header("Accept-Language"), expected);
        EXPECT_EQ(nlohmann::json::parse(sent()[0].body)["locale"], expected);
        EXPECT_EQ(sent()[0].refusal, std::nullopt);
    }
}

TEST_F(AnalysisClient, AnswersThatFailGiveTheirFixedTexts) {
    const std::string parse = "HTTP error: Failed to parse API response: error decoding response body";
    nlohmann::json no_generated_at = summary_json();
    no_generated_at.erase("generated_at");
    const std::string good = nlohmann::json{{"summary", summary_json()}}.dump();
    struct Case {
        int status;
        std::string body;
        std::optional<std::size_t> break_after;
        std::string error;
    };
    // With status 200, whatever cannot be read as one complete summary gives the same parse text,
    // including a repeated key, trailing characters and a body cut at 20 bytes. The repeated key
    // is joined by hand since a JSON object cannot hold it twice. Other statuses quote the body
    // unchanged, spaces included, but a broken-off body becomes "unknown error" and the invalid
    // byte ff becomes the replacement character ef bf bd. 599 has no reason phrase, so the colon
    // follows the number directly.
    const Case cases[] = {
        {200, "", std::nullopt, parse},
        {200, "not json", std::nullopt, parse},
        {200, "{}", std::nullopt, parse},
        {200, "{\"summary\":" + summary_json().dump() + ",\"summary\":" + summary_json().dump() + "}", std::nullopt,
         parse},
        {200, nlohmann::json{{"summary", no_generated_at}}.dump(), std::nullopt, parse},
        {200, good + " x", std::nullopt, parse},
        {200, good, 20, parse},
        {500, "", std::nullopt, "HTTP error: API error 500 Internal Server Error: "},
        {401, R"({"error": "bad signature" })", std::nullopt,
         R"(HTTP error: API error 401 Unauthorized: {"error": "bad signature" })"},
        {503, "temporarily down", 4, "HTTP error: API error 503 Service Unavailable: unknown error"},
        {404, "gone \xff", std::nullopt, "HTTP error: API error 404 Not Found: gone \xef\xbf\xbd"},
        {599, " odd ", std::nullopt, "HTTP error: API error 599:  odd "},
    };
    for (const auto& c : cases) {
        answer(c.status, c.body, c.break_after);
        auto summary = summarize();
        ASSERT_FALSE(summary) << c.body;
        EXPECT_EQ(summary.error().display(), c.error) << c.status << " " << c.body;
    }
}

TEST_F(AnalysisClient, RedirectsAreNotFollowed) {
    // The target is on the same fake server, so a followed redirect would be recorded there and
    // the last check would catch it.
    answer(302, "moved", std::nullopt, {{"Location", online_.url("/elsewhere")}});
    auto summary = summarize();
    ASSERT_FALSE(summary);
    EXPECT_EQ(summary.error().display(), "HTTP error: API error 302 Found: moved");
    EXPECT_TRUE(online_.peers().requests("/elsewhere").empty());
}

TEST_F(AnalysisClient, SuccessfulAnswersAreCompletedAndOtherwiseKept) {
    struct Case {
        nlohmann::json summary;  // changes to the complete summary
        nlohmann::json extra;    // keys beside "summary"
        bool as_array;
    };
    // In turn: a locale from the server that gives way to the requested one, beside an unknown
    // extra key; a blank time and an empty version that must be filled in; and a bare array around
    // the summary, with a custom version that must survive.
    const Case cases[] = {
        {{{"generated_locale", "fr-FR"}}, {{"usage", {{"tokens", 3}}}}, false},
        {{{"generated_at", " "}, {"summary_version", ""}}, nlohmann::json::object(), false},
        {{{"generated_at", ""}, {"summary_version", "custom-v9"}}, nlohmann::json::object(), true},
    };
    for (const auto& c : cases) {
        nlohmann::json summary = summary_json();
        summary.erase("warnings");
        summary.update(c.summary);
        nlohmann::json body = c.extra;
        body["summary"] = summary;
        answer(200, c.as_array ? nlohmann::json::array({summary}).dump() : body.dump());
        auto got = summarize("zh");
        ASSERT_TRUE(got) << got.error().display() << " " << body.dump();
        EXPECT_EQ(got->generated_locale, "zh-CN");
        EXPECT_TRUE(got->warnings.empty());
        EXPECT_EQ(got->tagline, "t");
        const std::string sent_at = summary["generated_at"];
        // True for both "" and " ". The filled-in time is not known beforehand, so only its
        // century and its UTC offset are checked.
        if (sent_at.find_first_not_of(' ') == std::string::npos) {
            EXPECT_TRUE(got->generated_at.starts_with("20")) << got->generated_at;
            EXPECT_TRUE(got->generated_at.ends_with("+00:00")) << got->generated_at;
        } else {
            EXPECT_EQ(got->generated_at, sent_at);
        }
        const std::string version = summary["summary_version"];
        EXPECT_EQ(got->summary_version, version.empty() ? "skill-human-summary-v3" : version);
    }
}

TEST_F(AnalysisClient, AMissingOrMalformedKeyFailsBeforeAnythingIsSent) {
    // The cast gives all the elements one type; a bare nullptr beside string literals would stop
    // the list's type from being deduced. The last three keys resemble the one in the signature
    // test but use capitals, one character more, or hyphens.
    for (const char* key : {static_cast<const char*>(nullptr), "", "short", "TEST_KEY_0123456789ABC",
                            "test_key_0123456789abcd", "test-key-0123456789abc"}) {
        testing::ScopedEnv unset("DORNAVELT_API_SIGNING_KEY", key);
        auto summary = summarize();
        ASSERT_FALSE(summary);
        EXPECT_EQ(summary.error().display(), "HTTP error: Analysis service signing key is not configured");
    }
    // Nothing is reset inside the loop, so this covers all the keys at once.
    EXPECT_TRUE(online_.peers().requests().empty());
}

}  // namespace
}  // namespace dornavelt::services::skill_map
