#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include <httplib.h>

#include "framework/app.hpp"
#include "framework/assets.hpp"
#include "framework/bridge_frontend.hpp"
#include "test_frontend.hpp"

namespace dornavelt::framework {
namespace {

int connect_to(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    timeval patience{30, 0};  // a hung bridge fails the test instead of stalling it
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    return fd;
}

// Reads until `until` has arrived or the bridge closes the connection (then `closed` is set).
std::string read_until(int fd, std::string_view until, bool* closed = nullptr) {
    std::string got;
    char buffer[4096];
    while (got.find(until) == std::string::npos) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            if (closed) *closed = true;
            break;
        }
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

// One request written by hand: the head, then `body_bytes` of body (chunked, or raw after a Content-Length head) while
// the answer is read as it comes. Ends when the bridge closes the connection.
struct Exchange {
    std::string answer;
    size_t body_sent = 0;  // bytes the bridge took before it closed the connection
};

Exchange exchange(uint16_t port, const std::string& head, size_t body_bytes, bool chunked) {
    Exchange result;
    int fd = connect_to(port);
    if (fd < 0 || ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size())) {
        if (fd >= 0) ::close(fd);
        return result;
    }
    constexpr size_t kPiece = 64 * 1024;
    const std::string raw(kPiece, 'a');
    char hex[16];
    std::snprintf(hex, sizeof hex, "%zx\r\n", kPiece);
    const std::string piece = chunked ? hex + raw + "\r\n" : raw;
    std::string tail = chunked ? "0\r\n\r\n" : "";
    bool sending = true;
    for (;;) {
        pollfd watch{fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
        if (::poll(&watch, 1, 30000) <= 0) break;
        if (watch.revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[4096];
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            result.answer.append(buffer, static_cast<size_t>(n));
            continue;
        }
        const std::string& next = result.body_sent < body_bytes ? piece : tail;
        if (::send(fd, next.data(), next.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(next.size())) {
            sending = false;
        } else if (result.body_sent < body_bytes) {
            result.body_sent += kPiece;
        } else {
            sending = false;
        }
    }
    ::close(fd);
    return result;
}

// A bridge on a free port with two commands: echo answers its arguments, burst emits `count` events first.
class Bridge : public ::testing::Test {
protected:
    void start(bool test_hooks = false) {
        frontend_ = std::make_unique<BridgeFrontend>(BridgeFrontend::Options{0, test_hooks, nullptr});
        frontend_->add_test_hook({"GET", "/__dornavelt/test/probe", [](App&, const nlohmann::json&) -> Reply {
                                      return "{\"probe\":true}";
                                  }});
        frontend_->add_test_hook({"POST", "/__dornavelt/test/echo",
                                  [](App&, const nlohmann::json& body) -> Reply { return body.dump(); }});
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

TEST_F(Bridge, MalformedBodiesAreRefused) {
    start();
    const std::pair<std::string, int> cases[] = {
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

// The bridge judges a request on its head: without the token, with a body no route reads, or with a body over the
// limit, it answers at once and closes the connection; a chunked body is read only up to the limit.
TEST_F(Bridge, BodiesAreLimitedAndReadOnlyForTheTokenHolder) {
    start(true);
    const std::string host = "Host: " + own_host() + "\r\n";
    const std::string token = "X-Dornavelt-Token: " + frontend_->token() + "\r\n";
    const std::string chunked = "Transfer-Encoding: chunked\r\n";
    const size_t over = 16 * BridgeFrontend::kMaxBodyBytes;
    const std::string over_length = "Content-Length: " + std::to_string(over) + "\r\n";
    struct Case {
        std::string head;
        bool chunked;
        const char* status_line;
    };
    const Case cases[] = {
        {"POST /__dornavelt/ipc HTTP/1.1\r\n" + host + chunked + "\r\n", true, "HTTP/1.1 403 "},
        {"POST /__dornavelt/ipc HTTP/1.1\r\n" + host + over_length + "\r\n", false, "HTTP/1.1 403 "},
        {"POST /__dornavelt/ipc HTTP/1.1\r\nHost: evil.example\r\n" + token + chunked + "\r\n", true,
         "HTTP/1.1 403 "},
        {"POST /__dornavelt/ipc HTTP/1.1\r\n" + host + token + over_length + "\r\n", false, "HTTP/1.1 413 "},
        {"POST /__dornavelt/ipc HTTP/1.1\r\n" + host + token + chunked + "\r\n", true, "HTTP/1.1 413 "},
        {"POST /__dornavelt/test/echo HTTP/1.1\r\n" + host + token + chunked + "\r\n", true, "HTTP/1.1 413 "},
        {"PUT /__dornavelt/ipc HTTP/1.1\r\n" + host + token + chunked + "\r\n", true, "HTTP/1.1 400 "},
        {"POST /elsewhere HTTP/1.1\r\n" + host + token + chunked + "\r\n", true, "HTTP/1.1 404 "},
        {"GET / HTTP/1.1\r\n" + host + chunked + "\r\n", true, "HTTP/1.1 400 "},
        {"GET /__dornavelt/test/probe HTTP/1.1\r\n" + host + token + over_length + "\r\n", false, "HTTP/1.1 400 "},
        {"POST /__dornavelt/ipc HTTP/1.1\r\n" + host + token + "Content-Length: 12x\r\n\r\n", false, "HTTP/1.1 400 "},
    };
    for (const auto& c : cases) {
        auto result = exchange(frontend_->port(), c.head, over, c.chunked);
        EXPECT_TRUE(result.answer.starts_with(c.status_line)) << c.head << result.answer.substr(0, 80);
        EXPECT_NE(result.answer.find("Connection: close"), std::string::npos) << c.head;
        EXPECT_LT(result.body_sent, over / 2) << c.head;  // the connection ended long before the body did
    }
    EXPECT_EQ(echo_runs_, 0);

    // A chunked call within the limit is an ordinary call; so is the largest body that fits.
    const std::string call = R"({"cmd":"echo","args":{"n":1}})";
    char size[16];
    std::snprintf(size, sizeof size, "%zx", call.size());
    auto small = exchange(frontend_->port(),
                          "POST /__dornavelt/ipc HTTP/1.1\r\n" + host + token + chunked + "Connection: close\r\n\r\n" +
                              size + "\r\n" + call + "\r\n0\r\n\r\n",
                          0, false);
    EXPECT_TRUE(small.answer.starts_with("HTTP/1.1 200 ")) << small.answer;
    EXPECT_TRUE(small.answer.ends_with(R"({"ok":{"n":1}})")) << small.answer;
    const std::string largest =
        R"({"cmd":"echo","args":{"x":")" + std::string(BridgeFrontend::kMaxBodyBytes - 30, 'a') + "\"}}";
    ASSERT_EQ(largest.size(), BridgeFrontend::kMaxBodyBytes);
    auto fits = ipc(largest, token_header());
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->status, 200);
    auto one_more = exchange(frontend_->port(),
                             "POST /__dornavelt/ipc HTTP/1.1\r\n" + host + token + "Content-Length: " +
                                 std::to_string(BridgeFrontend::kMaxBodyBytes + 1) + "\r\n\r\n",
                             0, false);
    EXPECT_TRUE(one_more.answer.starts_with("HTTP/1.1 413 ")) << one_more.answer.substr(0, 80);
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
    // Anything that is no page file needs the token, even to learn that it does not exist.
    EXPECT_EQ(client().Get("/missing.js")->status, 403);
    EXPECT_EQ(client().Get("/missing.js", token_header())->status, 404);
    EXPECT_EQ(client().Get("/__dornavelt/test/probe", token_header())->status, 404);
}

TEST_F(Bridge, TestHooksOnlyWhenEnabled) {
    start(true);
    EXPECT_EQ(client().Get("/__dornavelt/test/probe")->status, 403);
    auto res = client().Get("/__dornavelt/test/probe", token_header());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, R"({"probe":true})");
    auto echoed = client().Post("/__dornavelt/test/echo", token_header(), R"({"id":"x"})", "application/json");
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->body, R"({"id":"x"})");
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

// Streams have a limit of their own: one more closes the oldest, and every other stream still gets every event.
TEST_F(Bridge, OneStreamTooManyClosesTheOldest) {
    start();
    const std::string head = "GET /__dornavelt/events HTTP/1.1\r\nHost: " + own_host() +
                             "\r\nX-Dornavelt-Token: " + frontend_->token() + "\r\n\r\n";
    std::vector<int> streams;
    for (size_t i = 0; i <= BridgeFrontend::kMaxStreams; ++i) {
        int fd = connect_to(frontend_->port());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
        ASSERT_NE(read_until(fd, ": connected\n\n").find(": connected"), std::string::npos) << i;
        streams.push_back(fd);
    }
    bool closed = false;
    read_until(streams.front(), "event:", &closed);
    EXPECT_TRUE(closed);

    constexpr int kEvents = 20;
    EXPECT_EQ(ipc(R"({"cmd":"burst","args":{"count":20}})", token_header())->body, R"({"ok":null})");
    for (size_t i = 1; i < streams.size(); ++i) {
        const std::string got = read_until(streams[i], "{\"n\":" + std::to_string(kEvents - 1) + "}");
        size_t at = 0;
        for (int n = 0; n < kEvents; ++n) {
            at = got.find("data: {\"n\":" + std::to_string(n) + "}\n\n", at);
            ASSERT_NE(at, std::string::npos) << "stream " << i << " event " << n;
        }
    }
    for (int fd : streams) ::close(fd);
}

TEST(BridgeAnnounce, TheAddressLineComesOnlyOnceSetUpHasSucceeded) {
    for (bool setup_succeeds : {false, true}) {
        std::FILE* line = std::tmpfile();
        ASSERT_NE(line, nullptr);
        BridgeFrontend frontend({0, false, line});
        Builder builder;
        long written_at_setup = -1;
        builder.setup([&](App& app) -> std::expected<void, std::string> {
            written_at_setup = std::ftell(line);
            if (!setup_succeeds) return std::unexpected("database is locked");
            app.exit(0);
            return {};
        });
        auto result = builder.run(frontend);
        EXPECT_EQ(result.has_value(), setup_succeeds);
        EXPECT_EQ(written_at_setup, 0);
        std::rewind(line);
        char text[256] = {};
        const size_t size = std::fread(text, 1, sizeof text - 1, line);
        std::fclose(line);
        EXPECT_EQ(std::string(text, size),
                  setup_succeeds ? "DORNAVELT_BRIDGE_URL=" + frontend.url() + "\n" : std::string())
            << setup_succeeds;
    }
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
