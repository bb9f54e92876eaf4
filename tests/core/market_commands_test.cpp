/*
 * Runs the market search and detail commands of a test app against fake peers, and checks both the
 * answers and the requests that went out. A test scripts a path, calls a command by name with JSON
 * arguments, then reads what the peers recorded. ClawHub listings get their detail from a request
 * with the slug in its path, directory listings from a snapshot request with a JSON body. The
 * peers keep one request log for the whole test, so it is reset before a count or an emptiness
 * check that must not include earlier calls. The concurrency tests order their steps with held
 * paths and a failing lock holder, not with sleeps.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "app_fixture.hpp"
#include "online_fixture.hpp"
#include "services/database/sqlite.hpp"
#include "skill_fixture.hpp"

namespace dornavelt {
namespace {

using nlohmann::json;
using testing::ScopedEnv;

// Scripts and recorded requests are looked up by the bare path; the query string shows up in a
// request's target.
constexpr const char* kSearch = "/api/v1/search";
constexpr const char* kSnapshot = "/api/v1/market/skills-sh/detail";

// Ends in a slash, so a fixture name is appended as it is.
const std::string kFixtures = std::string(DORNAVELT_TEST_FIXTURES) + "/market/";

// With break_after set, the connection ends after that many body bytes; without it the body
// arrives whole.
fake::PathScript answer(int status, std::string body, fake::HeaderList headers = {},
                        std::optional<std::size_t> break_after = std::nullopt) {
    fake::PathScript script;
    script.answer = fake::Answer{status, std::move(headers), std::move(body), break_after};
    return script;
}

// Leaves the answer unset, so code that reads script.answer must not be given this script.
// Requests to the path wait until release() is called for it.
fake::PathScript held() {
    fake::PathScript script;
    script.hold = true;
    return script;
}

// Members are built from top to bottom and destroyed in reverse. The peers and the directory
// address therefore exist before the app starts and outlast it; moving app up would let it start
// without them.
struct MarketCommands : ::testing::Test {
    testing::OnlineEnv online;
    ScopedEnv directory{"DORNAVELT_SKILLS_DIRECTORY_URL", "https://directory.test"};
    testing::TestApp app;

    fake::FakePeers& peers() { return online.peers(); }

    // A reply holds either the answer as JSON text or an error text, which is why ok() parses it
    // and err() returns it unparsed.
    framework::Reply call(std::string_view command, const json& args) { return app.call(command, args.dump()); }
    // Uses EXPECT because the ASSERT macros need a function that returns void. After a failure the
    // test goes on with a null value.
    json ok(std::string_view command, const json& args) {
        auto reply = call(command, args);
        // The streamed message is evaluated only when the check fails, so error() is not asked of
        // a successful reply.
        EXPECT_TRUE(reply) << command << ": " << reply.error();
        return reply ? json::parse(*reply) : json();
    }
    // An unexpected success is reported here and returns an empty text, so the caller's comparison
    // with a message fails as well.
    std::string err(std::string_view command, const json& args) {
        auto reply = call(command, args);
        EXPECT_FALSE(reply) << command << " answered " << (reply ? *reply : "");
        return reply ? "" : reply.error();
    }
    json search(const json& args) { return ok("search_market_skills", args); }

    // An expected fixture with the registry address the test runs against.
    json expected(const std::string& name) {
        std::string text = testing::read_file(kFixtures + name);
        const std::string placeholder = "https://registry.test";
        // The search resumes at the start of the text just inserted, so the loop ends only because
        // the peers' address does not contain the placeholder.
        for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at)) {
            text.replace(at, placeholder.size(), peers().base_url());
        }
        return json::parse(text);
    }

    // A library skill of that name, and optionally an origin saying it came from `remote_id` of `source`.
    std::string add_library_skill(const std::string& name, std::optional<std::pair<std::string, std::string>> origin = {}) {
        // Imports through the real command, so the skill gets its row and id the normal way; the
        // origin is then written straight into the table, which spares the test a market install.
        const auto folder = testing::make_skill(app.dir() / ("in/" + name), name);
        const json record = ok("import_skill", {{"candidatePath", folder.string()}});
        const std::string id = record["id"];
        if (origin) {
            // The guard lives only in this block, so the lock is free again before the wait for
            // background tasks below.
            auto db = app.state().db.lock();
            EXPECT_TRUE(services::database::execute(
                **db,
                "INSERT INTO skill_origins (id, skill_id, source_id, remote_id, owner, slug, canonical_url, version, "
                "installed_hash, security_status, signature_status, pinned, installed_at, checked_at) "
                "VALUES (?1, ?2, ?3, ?4, 'o', 's', 'u', NULL, 'h', 'clean', 'unsigned', 0, 't', 't')",
                "origin-" + id, id, origin->first, origin->second));
        }
        // The summary job that an import starts is done before the test looks at the requests.
        app.app().wait_for_tasks();
        // Drops the requests that the import caused, so later counts start from zero.
        peers().reset();
        return id;
    }
};

// Zero and 51 are pulled into the range 1 to 50, and a missing or null limit becomes 30. A
// negative or fractional limit is refused instead.
TEST_F(MarketCommands, SearchSendsTheQueryAsAFormAndClampsTheLimit) {
    // Surrounding blanks are trimmed, an inner space becomes a plus sign, and reserved characters
    // and the tilde are escaped. The euro sign is a single character of three UTF-8 bytes: it is
    // accepted, and E2 82 AC goes out as %E2%82%AC.
    const std::pair<json, std::string> cases[] = {
        {{{"query", " pdf "}}, "q=pdf&nonSuspiciousOnly=true&limit=30"},
        {{{"query", "pdf"}, {"limit", nullptr}}, "q=pdf&nonSuspiciousOnly=true&limit=30"},
        {{{"query", "pdf"}, {"limit", 0}}, "q=pdf&nonSuspiciousOnly=true&limit=1"},
        {{{"query", "pdf"}, {"limit", 50}}, "q=pdf&nonSuspiciousOnly=true&limit=50"},
        {{{"query", "pdf"}, {"limit", 51}}, "q=pdf&nonSuspiciousOnly=true&limit=50"},
        {{{"query", "\xE2\x82\xAC"}}, "q=%E2%82%AC&nonSuspiciousOnly=true&limit=30"},
        {{{"query", "pdf kit~&x=1"}}, "q=pdf+kit%7E%26x%3D1&nonSuspiciousOnly=true&limit=30"},
    };
    for (const auto& [args, query] : cases) {
        // Without the reset the second case would count two requests.
        peers().reset();
        search(args);
        const auto seen = peers().requests(kSearch);
        // Stops the test here, since the next lines index the first request.
        ASSERT_EQ(seen.size(), 1u) << args.dump();
        EXPECT_EQ(seen[0].method, "GET");
        EXPECT_EQ(seen[0].target, std::string(kSearch) + "?" + query);
        // No header of the program's own: only what libcurl adds.
        for (const auto& [name, value] : seen[0].headers) EXPECT_TRUE(name == "Host" || name == "Accept") << name;
    }

    peers().reset();
    // The length is judged after trimming: " a " has three characters but leaves one. The second
    // query is wrapped in ideographic spaces (U+3000), which must be trimmed as well.
    EXPECT_EQ(err("search_market_skills", {{"query", " a "}}), "Enter at least 2 characters to search the skill market");
    EXPECT_EQ(err("search_market_skills", {{"query", "\xE3\x80\x80z\xE3\x80\x80"}}),
              "Enter at least 2 characters to search the skill market");
    // Just the refusal is checked for these two, not its text.
    EXPECT_FALSE(call("search_market_skills", {{"query", "pdf"}, {"limit", -5}}));
    EXPECT_FALSE(call("search_market_skills", {{"query", "pdf"}, {"limit", 2.5}}));
    // The log was reset before the four refused calls, so this shows that none of them reached the
    // registry.
    EXPECT_TRUE(peers().requests().empty());
}

// Local status is worked out from the library for each answer. A matching source and remote id
// gives "installed"; a skill that shares just the name gives "name_conflict".
TEST_F(MarketCommands, SearchListsBothSourcesWithTheirLocalStatus) {
    add_library_skill("PDF Kit", std::pair{"clawhub", "acme/pdf-kit"});
    // An origin of the other source with the same remote id does not make it installed.
    add_library_skill("tiny", std::pair{"skills-sh", "solo/tiny"});

    // The other listings keep the status written in the fixture, so a match that spread too far
    // would show up as a difference.
    json listings = expected("search_listings.json");
    listings[0]["local_status"] = "installed";
    listings[1]["local_status"] = "name_conflict";
    const json answer = search({{"query", "pdf"}});
    // Compares the whole answer, which also fixes the order of the items and the absence of source
    // errors.
    EXPECT_EQ(answer, (json{{"items", listings}, {"source_errors", json::array()}})) << answer.dump(1);
}

// A failing registry does not fail the command: the search still succeeds, with an empty list and
// an entry in source_errors.
TEST_F(MarketCommands, RegistryFailuresAreSourceErrorsOfAnAnsweredSearch) {
    // A null error stands for "no error" and gives an empty source_errors array rather than an
    // array holding null.
    const auto no_items = [](json error) {
        return json{{"items", json::array()}, {"source_errors", error.is_null() ? json::array() : json::array({error})}};
    };
    const auto source_error = [](std::string message, json retry) {
        return json{{"source", "clawhub"}, {"message", std::move(message)}, {"retry_after_seconds", std::move(retry)}};
    };
    // A Retry-After in seconds is passed on as a number, while a date gives null. An empty body is
    // replaced by a text with the status, whereas "  busy  " is passed on with its blanks. Text
    // that is not JSON is an error, but valid JSON without a results array counts as zero hits.
    const std::pair<fake::PathScript, json> cases[] = {
        {answer(429, "", {{"Retry-After", "30"}}), no_items(source_error("ClawHub returned 429 Too Many Requests", 30))},
        {answer(429, "", {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}),
         no_items(source_error("ClawHub returned 429 Too Many Requests", nullptr))},
        {answer(503, "  busy  "), no_items(source_error("  busy  ", nullptr))},
        {answer(200, "not json"), no_items(source_error("Invalid ClawHub response: error decoding response body", nullptr))},
        {answer(200, R"({"items": []})"), no_items(nullptr)},
        {answer(200, R"({"results": {"a": {"slug": "x", "ownerHandle": "y"}}})"), no_items(nullptr)},
        {answer(200, "[]"), no_items(nullptr)},
    };
    for (const auto& [script, expected_answer] : cases) {
        // Scripting the path again replaces the previous case's answer.
        peers().script(kSearch, script);
        EXPECT_EQ(search({{"query", "pdf"}}), expected_answer) << script.answer->body;
    }

    // A body that breaks off is no JSON either.
    peers().script(kSearch, answer(200, R"({"results": []})", {}, 5));
    EXPECT_EQ(search({{"query", "pdf"}}),
              no_items(source_error("Invalid ClawHub response: error decoding response body", nullptr)));

    // Nothing listens: the client's own text.
    ScopedEnv down("DORNAVELT_CLAWHUB_URL", "http://127.0.0.1:1");
    // The app was built and has searched before the address changed, so this also shows that the
    // address is read anew for a search.
    const json unreachable = search({{"query", "pdf"}});
    ASSERT_EQ(unreachable["source_errors"].size(), 1u);
    // A pattern is needed because the elapsed milliseconds differ between runs. MatchesRegex must
    // match the whole text, not a part of it.
    EXPECT_THAT(unreachable["source_errors"][0]["message"].get<std::string>(),
                ::testing::MatchesRegex("Failed to connect to 127\\.0\\.0\\.1 port 1 after [0-9]+ ms: "
                                        "Couldn't connect to server"));
    EXPECT_TRUE(unreachable["source_errors"][0]["retry_after_seconds"].is_null());
}

TEST_F(MarketCommands, SearchTakesTheLockOnceAfterTheRequest) {
    // Held by someone else: the request still goes out. The holder then fails, so a search that took the lock only
    // after its request learns of it, whatever the timing; one that answered without the lock would not.
    std::future<framework::Reply> pending;
    // The future is declared outside this block on purpose. A future from std::async waits for its
    // task when destroyed; declared after the guard, it would go first and wait for a search that
    // needs the lock still held here.
    try {
        auto guard = app.state().db.lock();
        pending = std::async(std::launch::async, [&] { return call("search_market_skills", {{"query", "pdf"}}); });
        // The request arrives while the lock is held by this thread, so the search cannot have
        // taken the lock beforehand.
        ASSERT_TRUE(peers().wait_for_requests(kSearch, 1));
        // Leaving by exception destroys the guard during unwinding, which is what marks the lock
        // as poisoned; a normal exit from the block would not do for this test.
        throw std::runtime_error("a holder fails");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(pending.get(), framework::reply_error("Database lock poisoned"));
    EXPECT_EQ(peers().requests(kSearch).size(), 1u);

    // Poisoned: the search fails even with no items to look up.
    peers().script(kSearch, answer(500, ""));
    // A 500 leaves no items whose status would need the database, yet the lock is still taken and
    // its failure wins over the source error.
    EXPECT_EQ(err("search_market_skills", {{"query", "pdf"}}), "Database lock poisoned");
    EXPECT_EQ(err("get_market_skill_detail", {{"skill", expected("search_listings.json")[0]}}), "Database lock poisoned");
    // The install's first lock answers the same text, before anything is fetched.
    peers().reset();
    EXPECT_EQ(err("install_market_skill", {{"request", {{"skill", expected("search_listings.json")[0]}}}}),
              "Database lock poisoned");
    // The log was reset just before the install, so its lock check comes ahead of any request.
    EXPECT_TRUE(peers().requests().empty());
}

// Two searches are kept waiting at the registry while other commands have to finish.
TEST_F(MarketCommands, HeldRequestsBlockNeitherOtherSearchesNorInlineCommands) {
    peers().script(kSearch, held());
    auto first = std::async(std::launch::async, [&] { return call("search_market_skills", {{"query", "pdf"}}); });
    auto second = std::async(std::launch::async, [&] { return call("search_market_skills", {{"query", "kit"}}); });
    // Were searches run one after the other, the second request could not arrive while the first
    // is held, and this wait would fail.
    ASSERT_TRUE(peers().wait_for_requests(kSearch, 2));
    // Both are on the wire together; the library and a detail answer meanwhile.
    EXPECT_TRUE(call("list_vault_skills", json::object()));
    // The detail uses another path, which is not held, so it makes a full round trip in the
    // meantime.
    EXPECT_TRUE(call("get_market_skill_detail", {{"skill", expected("search_listings.json")[0]}}));
    // Must come before get(), which would otherwise wait for searches that cannot finish.
    peers().release(kSearch);
    for (auto* pending : {&first, &second}) {
        auto reply = pending->get();
        ASSERT_TRUE(reply) << reply.error();
        // The script set no answer of its own, so after the release the peers' usual ten listings
        // come back.
        EXPECT_EQ(json::parse(*reply)["items"].size(), 10u);
    }
}

// Covers the detail request, its error texts, and the input checks that run before anything is
// sent.
TEST_F(MarketCommands, ClawhubDetail) {
    add_library_skill("PDF Kit", std::pair{"clawhub", "acme/pdf-kit"});
    const json listings = expected("search_listings.json");
    json pdf_kit = listings[0];
    // Only owner and slug of the listing are used.
    pdf_kit["name"] = "stale";
    // Both altered fields would lead to a different result if they were used: the status below is
    // still "installed", which fits acme/pdf-kit and not someone/else.
    pdf_kit["remote_id"] = "someone/else";

    const std::string path = "/api/v1/skills/pdf-kit";
    json detail = expected("detail_expected.json");
    detail["skill"]["local_status"] = "installed";
    EXPECT_EQ(ok("get_market_skill_detail", {{"skill", pdf_kit}}), detail);
    ASSERT_EQ(peers().requests(path).size(), 1u);
    EXPECT_EQ(peers().requests(path)[0].target, "/api/v1/skills/pdf-kit?owner=acme");

    // Unlike in a search, a failure here is the command's own error, with the body trimmed and the
    // wait added as a sentence. A missing skill is a malformed response, whereas a null skill
    // means that there is no SKILL.md.
    const std::pair<fake::PathScript, std::string> failures[] = {
        {answer(404, " gone ", {{"Retry-After", "5"}}),
         "HTTP error: ClawHub returned 404 Not Found: gone Retry after 5 seconds."},
        {answer(200, "{}"), "HTTP error: ClawHub detail response did not include a skill"},
        {answer(200, R"({"skill": null})"), "No SKILL.md found in: acme/pdf-kit"},
        {answer(200, "<html>"), "HTTP error: Invalid ClawHub detail response: error decoding response body"},
    };
    for (const auto& [script, message] : failures) {
        peers().script(path, script);
        EXPECT_EQ(err("get_market_skill_detail", {{"skill", pdf_kit}}), message);
    }

    peers().reset();
    json other = pdf_kit;
    other["owner"] = "a b";
    EXPECT_EQ(err("get_market_skill_detail", {{"skill", other}}), "Invalid input: Invalid market owner");
    other = pdf_kit;
    other["slug"] = std::string(129, 's');
    EXPECT_EQ(err("get_market_skill_detail", {{"skill", other}}), "Invalid input: Invalid market slug");
    // The slug from the previous check is still too long, so the expected text also shows that the
    // source is checked before the slug.
    other["source"] = "npm";
    EXPECT_EQ(err("get_market_skill_detail", {{"skill", other}}), "Unsupported market source: npm");
    EXPECT_TRUE(peers().requests().empty());

    // ".." is sent as written rather than reaching another endpoint.
    other = pdf_kit;
    // libcurl by default folds dot segments, which would turn /api/v1/skills/.. into /api/v1/. The
    // recorded path below shows that this does not happen.
    other["slug"] = "..";
    EXPECT_EQ(err("get_market_skill_detail", {{"skill", other}}),
              R"(HTTP error: ClawHub returned 404 Not Found: {"error":"not found"})");
    ASSERT_EQ(peers().requests("/api/v1/skills/..").size(), 1u);
    EXPECT_EQ(peers().requests("/api/v1/skills/..")[0].target, "/api/v1/skills/..?owner=acme");
}

// The library skill has the listing's name but no origin, hence "name_conflict" in the expected
// detail.
TEST_F(MarketCommands, DirectoryDetailComesFromASignedSnapshot) {
    add_library_skill("pdf");
    const json listing = expected("search_listings.json")[5];
    // Guards the index: if the fixture is reordered, the test stops here and not at a confusing
    // mismatch later.
    ASSERT_EQ(listing["remote_id"], "anthropics/skills/pdf");

    json detail = {{"skill", listing},
                   {"skill_md", "---\nname: pdf\ndescription: Work with PDF files\n---\n# PDF\n\nExtract text and fill forms.\n"},
                   {"license", nullptr},
                   {"changelog", nullptr},
                   {"topics", json::array()},
                   {"requirements", json::array()}};
    // The snapshot's install count replaces both numbers of the listing.
    detail["skill"]["downloads"] = 99;
    detail["skill"]["installs"] = 99;
    detail["skill"]["local_status"] = "name_conflict";
    EXPECT_EQ(ok("get_market_skill_detail", {{"skill", listing}}), detail);
    const auto seen = peers().requests(kSnapshot);
    ASSERT_EQ(seen.size(), 1u);
    // The fake notes on a request why it turned it down; an empty refusal means that it accepted
    // this one.
    EXPECT_EQ(seen[0].refusal, std::nullopt);
    EXPECT_EQ(seen[0].body, R"({"id":"anthropics/skills/pdf"})");
    // header() gives a pointer that is null for a missing header, so it is checked before being
    // read.
    ASSERT_NE(seen[0].header("Accept-Language"), nullptr);
    EXPECT_EQ(*seen[0].header("Accept-Language"), "en-US");

    // The snapshot must carry the requested id, and the file name is matched with its case, so
    // skill.md does not count as SKILL.md. A fractional install count fails the parsing before the
    // empty file list matters.
    const std::pair<std::string, std::string> failures[] = {
        {R"({"id":"anthropics/skills/other","installs":1,"files":[{"path":"SKILL.md","contents":"x"}]})",
         "Invalid input: Public skills directory detail does not match the selected skill"},
        {R"({"id":"anthropics/skills/pdf","installs":1})",
         "No SKILL.md found in: Public skills directory provided no files for anthropics/skills/pdf"},
        {R"({"id":"anthropics/skills/pdf","installs":1,"files":[{"path":"skill.md","contents":"x"}]})",
         "No SKILL.md found in: anthropics/skills/pdf"},
        {R"({"id":"anthropics/skills/pdf","installs":12.5,"files":[]})",
         "HTTP error: Failed to parse API response: error decoding response body"},
    };
    for (const auto& [body, message] : failures) {
        peers().script(kSnapshot, answer(200, body));
        EXPECT_EQ(err("get_market_skill_detail", {{"skill", listing}}), message) << body;
    }
    peers().script(kSnapshot, answer(502, "upstream down"));
    EXPECT_EQ(err("get_market_skill_detail", {{"skill", listing}}), "HTTP error: API error 502 Bad Gateway: upstream down");
    // The listing's slug is pdf, so this is the path a mix-up of the two sources would have asked.
    EXPECT_TRUE(peers().requests("/api/v1/skills/pdf").empty());
    // Comes last so that the scan covers what the calls above have left in the app's folder.
    testing::expect_no_file_holds_key(app.dir().path());
}

}  // namespace
}  // namespace dornavelt
