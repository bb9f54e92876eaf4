/*
 * Sends requests through a real HTTP client to a scripted peer and checks what send() hands back.
 * A test first registers answers by path, then calls get(), and afterwards reads the peer's
 * request log to see what actually went out. Statuses such as 503 count as successful results;
 * errors are for bad URLs, too many redirects and redirects to other schemes. A body that is cut
 * short is still a result, flagged by body_complete.
 */
#include <gtest/gtest.h>

#include <string>

#include "online_fixture.hpp"
#include "services/http/request.hpp"

namespace dornavelt::services::http {
namespace {

using fake::Answer;

class HttpTransport : public ::testing::Test {
protected:
    // Defaults to refusing redirects and to a cap of 1 << 20, that is 1,048,576 bytes, so tests of
    // either limit pass their own value.
    Result<Response> get(std::string url, Redirects redirects = Redirects::Refuse, std::size_t cap = 1u << 20) {
        Request request;
        request.url = std::move(url);
        request.redirects = redirects;
        request.max_body_bytes = cap;
        return send(*client_, request);
    }
    void answer(const std::string& path, Answer answer) { online_.peers().answer(path, std::move(answer)); }
    // The body "moved" lets a test tell the redirect's own answer from the one at its target.
    void redirect(const std::string& path, std::string location, int status = 302) {
        answer(path, Answer{status, {{"Location", std::move(location)}}, "moved", std::nullopt});
    }

    testing::OnlineEnv online_;
    // Declared after online_, so it is created once the environment is up and destroyed before it
    // goes.
    Result<HttpClient> client_ = HttpClient::create();
};

TEST(HttpStatusText, StandardPhraseOrTheBareCode) {
    const std::pair<long, std::string_view> cases[] = {
        {200, "200 OK"}, {302, "302 Found"}, {401, "401 Unauthorized"}, {500, "500 Internal Server Error"},
        {599, "599"},    {418, "418"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(status_text(code), text);
}

TEST_F(HttpTransport, UrlsThatAreNotAbsoluteHttpFailBeforeAnythingIsSent) {
    const std::string port = std::to_string(online_.peers().port());
    // Several of these carry the peer's real port, so a client that guessed a missing scheme would
    // reach the peer and show up in its log.
    for (const std::string& url : {std::string(), std::string("///x"), "127.0.0.1:" + port + "/x",
                                  "localhost:" + port + "/x", "ftp://127.0.0.1:" + port + "/x", std::string("/x")}) {
        auto response = get(url);
        ASSERT_FALSE(response) << url;
        EXPECT_EQ(response.error().kind(), AppError::Kind::Http) << url;
        EXPECT_FALSE(response.error().text().empty()) << url;
    }
    EXPECT_TRUE(online_.peers().requests().empty());
}

TEST_F(HttpTransport, DotSegmentsTravelAsWritten) {
    // Resolving the dots would turn this path into "/", which has no answer registered here.
    answer("/skills/..", Answer{200, {}, "dots", std::nullopt});
    auto response = get(online_.url("/skills/.."));
    ASSERT_TRUE(response) << response.error().display();
    EXPECT_EQ(response->body, "dots");
    ASSERT_EQ(online_.peers().requests().size(), 1u);
    EXPECT_EQ(online_.peers().requests()[0].target, "/skills/..");
}

TEST_F(HttpTransport, AnswersCarryStatusHeadersAndBody) {
    // The header is looked up in lower case and its value comes back without the surrounding
    // spaces.
    answer("/a", Answer{503, {{"Retry-After", " 30 "}}, "busy", std::nullopt});
    auto response = get(online_.url("/a"));
    ASSERT_TRUE(response) << response.error().display();
    EXPECT_EQ(response->status, 503);
    EXPECT_EQ(response->body, "busy");
    EXPECT_TRUE(response->body_complete);
    ASSERT_NE(response->header("retry-after"), nullptr);
    EXPECT_EQ(*response->header("retry-after"), "30");
}

TEST_F(HttpTransport, BodiesThatBreakOffOrExceedTheCapAreMarkedIncomplete) {
    answer("/broken", Answer{200, {}, std::string(1000, 'x'), 10});
    answer("/large", Answer{200, {}, std::string(5000, 'y'), std::nullopt});
    auto broken = get(online_.url("/broken"));
    ASSERT_TRUE(broken) << broken.error().display();
    EXPECT_EQ(broken->status, 200);
    EXPECT_FALSE(broken->body_complete);

    auto large = get(online_.url("/large"), Redirects::Refuse, 4096);
    ASSERT_TRUE(large) << large.error().display();
    EXPECT_FALSE(large->body_complete);
    EXPECT_LE(large->body.size(), 4096u);

    // The cap is inclusive: 5000 bytes under a cap of 5000 is complete, while 4096 above was not
    // enough.
    auto fits = get(online_.url("/large"), Redirects::Refuse, 5000);
    ASSERT_TRUE(fits);
    EXPECT_TRUE(fits->body_complete);
    EXPECT_EQ(fits->body.size(), 5000u);
}

TEST_F(HttpTransport, RedirectsAreFollowedOnlyWhenAsked) {
    redirect("/from", "/to", 307);
    answer("/to", Answer{200, {}, "arrived", std::nullopt});

    auto refused = get(online_.url("/from"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 307);
    EXPECT_EQ(refused->body, "moved");
    EXPECT_TRUE(online_.peers().requests("/to").empty());

    auto followed = get(online_.url("/from"), Redirects::Follow);
    ASSERT_TRUE(followed) << followed.error().display();
    EXPECT_EQ(followed->status, 200);
    EXPECT_EQ(followed->body, "arrived");
    EXPECT_EQ(online_.peers().requests("/to").size(), 1u);
}

TEST_F(HttpTransport, AtMostTenRedirectsOverHttpOrHttps) {
    // Makes /r0 to /r10 each point to the next, ending at /r11. Starting at /r1 takes ten
    // redirects, the most allowed; starting at /r0 takes eleven.
    for (int i = 0; i < 11; ++i) redirect("/r" + std::to_string(i), "/r" + std::to_string(i + 1));
    answer("/r11", Answer{200, {}, "end", std::nullopt});
    auto ten = get(online_.url("/r1"), Redirects::Follow);
    ASSERT_TRUE(ten) << ten.error().display();
    EXPECT_EQ(ten->body, "end");

    auto eleven = get(online_.url("/r0"), Redirects::Follow);
    ASSERT_FALSE(eleven);
    EXPECT_EQ(eleven.error().display(), "HTTP error: Maximum (10) redirects followed");

    online_.peers().reset();
    // Host and port are the peer's own, so only the scheme stops the client. The one logged
    // request is the one for /ftp itself.
    redirect("/ftp", "ftp://127.0.0.1:" + std::to_string(online_.peers().port()) + "/file");
    EXPECT_FALSE(get(online_.url("/ftp"), Redirects::Follow));
    EXPECT_EQ(online_.peers().requests().size(), 1u);
}

}  // namespace
}  // namespace dornavelt::services::http
