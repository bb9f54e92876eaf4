/*
 * Checks the ClawHub package download on its own, without an app: a client with a time-out asks
 * the fake peers for a package and gets back either the body unchanged or an error text. The first
 * test varies size, content type, status and delivery, the second the version in the query. The
 * bodies need not be real zip files, since the download does not unpack them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "online_fixture.hpp"
#include "services/market/download.hpp"

namespace dornavelt {
namespace {

using services::market::download_clawhub_artifact;

constexpr const char* kDownload = "/api/v1/download";
// 10 shifted left by 20 is 10,485,760 bytes; a body of exactly this size is still accepted.
constexpr size_t kLimit = 10u << 20;
const std::string kTooLarge = "Invalid input: Skill package exceeds the 10 MiB download limit";
const std::string kExternal =
    "Invalid input: This ClawHub skill is backed by an external GitHub source. Direct source installs will be added in "
    "the next phase.";

struct Download : ::testing::Test {
    testing::OnlineEnv online;
    // A check that waited for a body that never comes would end here as a time-out rather than hang the run.
    services::http::HttpClient client = services::http::HttpClient::create(std::chrono::seconds(30)).value();

    // The default version is there for tests that do not care about it; passing nullopt asks
    // without one.
    Result<std::string> get(std::optional<std::string_view> version = "1.0.0") {
        return download_clawhub_artifact(client, "acme", "pdf-kit", version);
    }
};

fake::Answer zip_answer(std::string body, fake::Delivery delivery = fake::Delivery::Whole,
                        std::string type = "application/zip") {
    return fake::Answer{200, {{"Content-Type", std::move(type)}}, std::move(body), std::nullopt, delivery};
}

TEST_F(Download, SizesTypesAndStatusesDecide) {
    struct Case {
        std::string label;
        fake::Answer answer;
        std::string error;  // empty: the body comes back
    };
    // Announces 1000 bytes and stops after 100, which gives the 900 remaining bytes in the
    // expected text.
    fake::Answer broken = zip_answer(std::string(1000, 'x'));
    broken.break_after = 100;
    // The stalled answer must be refused from its announced length alone. A chunked one announces
    // none, so its bytes have to be counted as they arrive. A JSON content type is enough for a
    // refusal, whatever its case or parameters. With another type the very first byte decides: "{"
    // is refused and " {" is not.
    const Case cases[] = {
        {"announced one byte over, then nothing", zip_answer(std::string(kLimit + 1, 'x'), fake::Delivery::Stall),
         kTooLarge},
        {"one byte over in chunks", zip_answer(std::string(kLimit + 1, 'x'), fake::Delivery::Chunked), kTooLarge},
        {"exactly the limit", zip_answer(std::string(kLimit, 'x')), ""},
        {"exactly the limit in chunks", zip_answer(std::string(kLimit, 'x'), fake::Delivery::Chunked), ""},
        {"JSON type", zip_answer("PK\x03\x04", fake::Delivery::Whole, "Application/JSON; charset=utf-8"), kExternal},
        {"JSON body", zip_answer("{\"source\":\"github\"}", fake::Delivery::Whole, "application/octet-stream"),
         kExternal},
        {"space before the brace", zip_answer(" {", fake::Delivery::Whole, "application/octet-stream"), ""},
        {"empty body", zip_answer(""), ""},
        {"not found", fake::Answer{404, {{"Retry-After", "7"}}, " gone \n", std::nullopt},
         "HTTP error: ClawHub returned 404 Not Found: gone Retry after 7 seconds."},
        {"broken off", broken, "HTTP error: transfer closed with 900 bytes remaining to read"},
    };
    for (const auto& c : cases) {
        // Adds the case's label to a failure message, as the lines in the loop are the same for
        // each case.
        SCOPED_TRACE(c.label);
        online.peers().answer(kDownload, c.answer);
        auto body = get();
        if (c.error.empty()) {
            ASSERT_TRUE(body) << body.error().display();
            EXPECT_EQ(*body, c.answer.body);
        } else {
            // Prints the size because the body itself could be 10 MiB long.
            ASSERT_FALSE(body) << body->size();
            EXPECT_EQ(body.error().display(), c.error);
        }
    }
}

TEST_F(Download, TheVersionIsSentAsWrittenUnlessBlank) {
    online.peers().answer(kDownload, zip_answer("PK"));
    // A version of blanks is left out like a missing one, but " 1.0 " keeps its blanks, sent as
    // plus signs.
    const std::pair<std::optional<std::string_view>, std::string> cases[] = {
        {std::nullopt, "slug=pdf-kit&owner=acme"},
        {"   ", "slug=pdf-kit&owner=acme"},
        {"", "slug=pdf-kit&owner=acme"},
        {" 1.0 ", "slug=pdf-kit&owner=acme&version=+1.0+"},
    };
    for (const auto& [version, query] : cases) {
        online.peers().reset();
        // The package is set up again after the reset, and the log then holds this case's request
        // alone.
        online.peers().answer(kDownload, zip_answer("PK"));
        ASSERT_TRUE(get(version));
        const auto seen = online.peers().requests(kDownload);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].target, std::string(kDownload) + "?" + query);
    }
    online.peers().reset();
    auto refused = download_clawhub_artifact(client, "ac me", "pdf-kit", std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "Invalid input: Invalid market owner");
    // The owner is checked before anything is sent.
    EXPECT_TRUE(online.peers().requests().empty());
}

}  // namespace
}  // namespace dornavelt
