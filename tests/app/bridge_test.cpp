#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include "framework/app.hpp"
#include "framework/assets.hpp"
#include "framework/bridge_frontend.hpp"
#include "test_frontend.hpp"

namespace dornavelt::framework {
namespace {

// A bridge on a free port with two commands: echo answers its arguments, burst emits `count` events first.
class Bridge : public ::testing::Test {
protected:
    void start(bool test_hooks = false) {
        frontend_ = std::make_unique<BridgeFrontend>(BridgeFrontend::Options{0, test_hooks, nullptr});
        frontend_->add_test_hook({"GET", "/__dornavelt/test/probe", [](App&, const nlohmann::json&) -> Reply {
                                      return "{\"probe\":true}";
                                  }});
        builder_.invoke_handler([this](App& app, Invocation& call) {
            if (call.command == "echo") {
                ++echo_runs_;
                call.responder.answer(call.args.dump());
                return true;
            }
            if (call.command == "burst") {
                int count = call.args.value("count", 0);
                for (int i = 0; i < count; ++i) {
                    (void)app.emit_json(i % 2 ? "dornavelt://deployment-changed" : "skill-summary-job-progress",
                                        "{\"n\":" + std::to_string(i) + "}");
                }
                call.responder.answer("null");
                return true;
            }
            return false;
        });
        started_ = std::make_unique<std::promise<void>>();
        auto ready = started_->get_future();
        builder_.setup([this](App&) -> std::expected<void, std::string> {
            started_->set_value();
            return {};
        });
        thread_ = std::thread([this] { (void)builder_.run(*frontend_); });
        ready.wait();
    }

    void TearDown() override {
        if (!thread_.joinable()) return;
        builder_.app()->exit(0);
        thread_.join();
    }

    std::string own_host() const { return "127.0.0.1:" + std::to_string(frontend_->port()); }

    httplib::Client client() const {
        httplib::Client c("127.0.0.1", frontend_->port());
        c.set_decompress(true);
        return c;
    }

    httplib::Headers token_header() const { return {{"X-Dornavelt-Token", frontend_->token()}}; }

    httplib::Result ipc(const std::string& body, httplib::Headers headers) {
        return client().Post("/__dornavelt/ipc", headers, body, "application/json");
    }

    Builder builder_;
    std::unique_ptr<BridgeFrontend> frontend_;
    std::unique_ptr<std::promise<void>> started_;
    std::thread thread_;
    std::atomic<int> echo_runs_{0};
};

TEST_F(Bridge, CallsNeedTheTokenByHeaderOrCookie) {
    start();
    const std::string call = R"({"cmd":"echo","args":{"a":1,"a":2}})";
    auto denied = ipc(call, {});
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->status, 403);
    std::string wrong = frontend_->token();
    wrong.back() = wrong.back() == '0' ? '1' : '0';
    EXPECT_EQ(ipc(call, {{"X-Dornavelt-Token", wrong}})->status, 403);
    EXPECT_EQ(ipc(call, {{"Cookie", "dornavelt_token=" + wrong}})->status, 403);
    EXPECT_EQ(echo_runs_, 0);

    auto ok = ipc(call, token_header());
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(ok->body, R"({"ok":{"a":2}})");

    // Opening the printed address hands over the token as a strict, script-proof cookie.
    EXPECT_EQ(frontend_->url(), "http://" + own_host() + "/?token=" + frontend_->token());
    auto opened = client().Get(("/?token=" + frontend_->token()).c_str());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->status, 303);
    EXPECT_EQ(opened->get_header_value("Location"), "/");
    EXPECT_EQ(opened->get_header_value("Set-Cookie"),
              "dornavelt_token=" + frontend_->token() + "; Path=/; HttpOnly; SameSite=Strict");
    EXPECT_EQ(client().Get(("/?token=" + wrong).c_str())->status, 403);
    auto by_cookie = ipc(call, {{"Cookie", "theme=dark; dornavelt_token=" + frontend_->token()}});
    EXPECT_EQ(by_cookie->status, 200);
    EXPECT_EQ(echo_runs_, 2);
}

TEST_F(Bridge, ForeignHostOrOriginIsRefusedBeforeAnythingRuns) {
    start();
    const std::string port = std::to_string(frontend_->port());
    const std::string call = R"({"cmd":"echo","args":{}})";
    struct Case {
        httplib::Headers headers;
        int status;
    };
    const Case cases[] = {
        {{{"Host", "evil.example:" + port}}, 403},
        {{{"Host", "127.0.0.1:1"}}, 403},
        {{{"Host", "127.0.0.1"}}, 403},
        {{{"Host", "localhost:" + port}}, 200},
        {{{"Origin", "http://evil.example"}}, 403},
        {{{"Origin", "null"}}, 403},
        {{{"Origin", "http://127.0.0.1:1"}}, 403},
        {{{"Origin", "https://127.0.0.1:" + port}}, 403},
        {{{"Origin", "http://127.0.0.1:" + port}}, 200},
        {{{"Origin", "http://localhost:" + port}}, 200},
    };
    int expected_runs = 0;
    for (const auto& c : cases) {
        auto headers = c.headers;
        headers.emplace("X-Dornavelt-Token", frontend_->token());
        auto res = ipc(call, headers);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << c.headers.begin()->first << ": " << c.headers.begin()->second;
        if (c.status == 200) ++expected_runs;
        EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin"));
    }
    EXPECT_EQ(echo_runs_, expected_runs);
    // Assets are served without the token, but not to a foreign host either.
    EXPECT_EQ(client().Get("/", {{"Host", "evil.example:" + port}})->status, 403);
}

TEST_F(Bridge, MalformedOrOversizedBodiesAreRefused) {
    start();
    const std::string big = R"({"cmd":"echo","args":{"x":")" + std::string(BridgeFrontend::kMaxBodyBytes, 'a') + "\"}}";
    const std::pair<std::string, int> cases[] = {
        {big, 413},
        {"not json", 400},
        {"[]", 400},
        {R"({"args":{}})", 400},
        {R"({"cmd":5})", 400},
        {R"({"cmd":"echo","args":[1]})", 400},
        {std::string(1000, '[') + std::string(1000, ']'), 400},
        {R"({"cmd":"echo"})", 200},
    };
    for (const auto& [body, status] : cases) {
        auto res = ipc(body, token_header());
        ASSERT_TRUE(res) << body.substr(0, 40);
        EXPECT_EQ(res->status, status) << body.substr(0, 40);
    }
    EXPECT_EQ(echo_runs_, 1);
    EXPECT_EQ(ipc(R"({"cmd":"nope","args":{}})", token_header())->body, R"({"err":"command nope not found"})");
    auto preflight = client().Options("/__dornavelt/ipc", {{"Origin", "http://evil.example"},
                                                           {"Access-Control-Request-Method", "POST"}});
    ASSERT_TRUE(preflight);
    EXPECT_FALSE(preflight->has_header("Access-Control-Allow-Origin"));
}

TEST_F(Bridge, ListensOnlyOn127001) {
    start();
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in other{};
    other.sin_family = AF_INET;
    other.sin_port = htons(frontend_->port());
    ::inet_pton(AF_INET, "127.0.0.2", &other.sin_addr);
    EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&other), sizeof other), 0);
    ::close(fd);
}

TEST_F(Bridge, ServesThePageWithTheBridgeScriptFirst) {
    start();
    auto page = client().Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    auto bridge = page->body.find("window.__DORNAVELT__");
    auto own_script = page->body.find("<script type=\"module\"");
    ASSERT_NE(bridge, std::string::npos);
    ASSERT_NE(own_script, std::string::npos);
    EXPECT_LT(bridge, own_script);
    for (const auto& asset : embedded_assets()) {
        auto res = client().Get(std::string(asset.path).c_str());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200) << asset.path;
        EXPECT_EQ(res->get_header_value("Content-Type"), asset.mime_type);
        if (asset.path.ends_with(".js")) EXPECT_EQ(asset.mime_type, "text/javascript");
        if (!asset.mime_type.starts_with("text/html")) EXPECT_EQ(res->body, *decompress(asset));
    }
    EXPECT_EQ(client().Get("/missing.js")->status, 404);
    EXPECT_EQ(client().Get("/__dornavelt/test/probe")->status, 404);
}

TEST_F(Bridge, TestHooksOnlyWhenEnabled) {
    start(true);
    EXPECT_EQ(client().Get("/__dornavelt/test/probe")->status, 403);
    auto res = client().Get("/__dornavelt/test/probe", token_header());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, R"({"probe":true})");
}

TEST_F(Bridge, EventsReachAStreamInOrder) {
    start();
    EXPECT_EQ(client().Get("/__dornavelt/events")->status, 403);

    constexpr int kEvents = 200;
    std::promise<void> connected;
    std::string stream;
    std::thread reader([&] {
        auto c = client();
        bool first = true;
        c.Get("/__dornavelt/events", token_header(), [&](const char* data, size_t size) {
            stream.append(data, size);
            if (first) {
                first = false;
                connected.set_value();
            }
            return stream.find("\"n\":" + std::to_string(kEvents - 1) + "}") == std::string::npos;
        });
    });
    connected.get_future().wait();
    EXPECT_EQ(ipc(R"({"cmd":"burst","args":{"count":200}})", token_header())->body, R"({"ok":null})");
    reader.join();

    std::string expected = ": connected\n\n";
    for (int i = 0; i < kEvents; ++i) {
        expected += std::string("event: ") + (i % 2 ? "dornavelt://deployment-changed" : "skill-summary-job-progress") +
                    "\ndata: {\"n\":" + std::to_string(i) + "}\n\n";
    }
    EXPECT_EQ(stream, expected);
}

TEST(PageBridge, GoesRightAfterTheHeadTag) {
    const std::string script = "<script>" + std::string(page_bridge_script()) + "</script>";
    const std::pair<std::string, std::string> cases[] = {
        {"<html><HEAD lang=x><script src=a></script></head>", "<html><HEAD lang=x>" + script + "<script src=a></script></head>"},
        {"<header></header><head><title>t</title>", "<header></header><head>" + script + "<title>t</title>"},
        {"<p>no head</p>", script + "<p>no head</p>"},
    };
    for (const auto& [page, expected] : cases) EXPECT_EQ(with_page_bridge(page), expected);
    EXPECT_EQ(std::string(page_bridge_script()).find("</script"), std::string::npos);
}

}  // namespace
}  // namespace dornavelt::framework
