/*
 * Runs a BridgeFrontend and checks over real connections what it lets through, what it refuses and
 * what it sends back. The Bridge fixture runs the Builder on a second thread; start() returns once
 * the setup callback has been called, and TearDown asks the app to exit and joins the thread.
 * Ordinary requests go through httplib, while raw sockets serve the tests that need malformed
 * heads, oversized bodies or many open streams. The command handler counts its echo runs, so a
 * test can tell a call that was refused from one that ran and was then answered with an error.
 */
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
#include "framework/served_assets.hpp"
#include "test_frontend.hpp"

namespace dornavelt::framework {
namespace {

// Gives a connected, blocking socket that the caller closes, or -1. With the receive timeout set
// below, a recv that gets nothing for 30 seconds returns -1, which read_until takes as the end.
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
    // Searches the whole text again after each recv, so a marker split over two reads is still
    // found. The result may run on past the marker, as recv takes whatever has arrived.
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
    // The raw bytes of status line, headers and body. It stays empty when the connection or the
    // first send fails, so a check of the status line then fails too.
    std::string answer;
    size_t body_sent = 0;  // bytes the bridge took before it closed the connection
};

// Sending and receiving share one loop because the bridge may answer and close while most of the
// body is still unsent.
Exchange exchange(uint16_t port, const std::string& head, size_t body_bytes, bool chunked) {
    Exchange result;
    int fd = connect_to(port);
    // MSG_NOSIGNAL turns a send to a closed connection into an error return; without it SIGPIPE
    // would end the whole test program.
    if (fd < 0 || ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size())) {
        if (fd >= 0) ::close(fd);
        return result;
    }
    constexpr size_t kPiece = 64 * 1024;
    const std::string raw(kPiece, 'a');
    char hex[16];
    // The chunk size line is in hex: 65536 gives "10000". Built once, the framed piece is then
    // sent again and again.
    std::snprintf(hex, sizeof hex, "%zx\r\n", kPiece);
    const std::string piece = chunked ? hex + raw + "\r\n" : raw;
    std::string tail = chunked ? "0\r\n\r\n" : "";
    bool sending = true;
    for (;;) {
        // POLLOUT is dropped once sending is over. An idle socket is nearly always writable, so
        // poll would otherwise return at once and the loop would spin.
        pollfd watch{fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
        if (::poll(&watch, 1, 30000) <= 0) break;
        // Reading comes before writing in each round, so an early answer is collected before more
        // body goes out. A hang-up or error also leads to recv, whose result of 0 or less ends the
        // loop.
        if (watch.revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[4096];
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            result.answer.append(buffer, static_cast<size_t>(n));
            continue;
        }
        // After the body comes the tail, the zero-length chunk that ends a chunked body. For a raw
        // body the tail is empty: send returns 0, which equals its size, and sending stops. With
        // body_bytes 0 that happens in the first writable round.
        const std::string& next = result.body_sent < body_bytes ? piece : tail;
        if (::send(fd, next.data(), next.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(next.size())) {
            // The bridge has stopped taking the body, but its answer may still be waiting, so the
            // loop goes on reading.
            sending = false;
        } else if (result.body_sent < body_bytes) {
            // Counts payload without the chunk framing, and as soon as the kernel has accepted it,
            // so it can run ahead of what the bridge has read.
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
    // To be called once, at the start of a test. The port and the token are read from frontend_
    // after it has returned.
    void start(bool test_hooks = false) {
        BridgeFrontend::Options options;
        options.test_hooks = test_hooks;
        options.announce = nullptr;
        frontend_ = std::make_unique<BridgeFrontend>(std::move(options));
        // Both hooks are registered whatever test_hooks says, so a test can check that they stay
        // out of reach while the option is off.
        frontend_->add_test_hook({"GET", "/__dornavelt/test/probe",
                                  [](App&, const nlohmann::json&, const Responder& responder) {
                                      responder.answer("{\"probe\":true}");
                                  }});
        frontend_->add_test_hook({"POST", "/__dornavelt/test/echo",
                                  [](App&, const nlohmann::json& body, const Responder& responder) {
                                      responder.answer(body.dump());
                                  }});
        // Returning true means the command was known. False leads to the "not found" error that
        // MalformedBodiesAreRefused expects.
        builder_.invoke_handler([this](App& app, Invocation& call) {
            if (call.command == "echo") {
                // Counted before the answer goes out, so the count is already up when a test holds
                // the answer.
                ++echo_runs_;
                call.responder.answer(call.args.dump());
                return true;
            }
            if (call.command == "burst") {
                // Even numbers go out under one event name and odd ones under the other, so the
                // stream tests check the order across names as well. The answer follows the last
                // event.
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
        // The promise and its future exist before the thread starts, since the setup callback uses
        // the promise from that thread.
        started_ = std::make_unique<std::promise<void>>();
        auto ready = started_->get_future();
        builder_.setup([this](App&) -> std::expected<void, std::string> {
            started_->set_value();
            return {};
        });
        // run() holds this thread until the app is told to exit.
        thread_ = std::thread([this] { (void)builder_.run(*frontend_); });
        ready.wait();
    }

    void TearDown() override {
        // Without start() there is no thread and no app to stop.
        if (!thread_.joinable()) return;
        builder_.app()->exit(0);
        // The thread uses builder_ and frontend_, so it must end before the members go; destroying
        // a std::thread that is still joinable would also end the program.
        thread_.join();
    }

    std::string own_host() const { return "127.0.0.1:" + std::to_string(frontend_->port()); }

    // A new client for each request, so a connection the bridge closed after a refusal has no
    // effect on the next one.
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
    // Atomic because the handler raises it away from the test's own thread, which reads it.
    std::atomic<int> echo_runs_{0};
};

TEST_F(Bridge, CallsNeedTheTokenHeaderAndNoCookieCarriesIt) {
    start();
    // The key "a" is given twice on purpose: the last value wins, so the accepted call below
    // answers {"a":2}.
    const std::string call = R"({"cmd":"echo","args":{"a":1,"a":2}})";
    auto denied = ipc(call, {});
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->status, 403);
    EXPECT_EQ(denied->body, "Missing or invalid token");  // the text the page tells apart
    std::string wrong = frontend_->token();
    // Changes the last character whatever it was, so the wrong token has the right length and
    // differs in one place.
    wrong.back() = wrong.back() == '0' ? '1' : '0';
    EXPECT_EQ(ipc(call, {{"X-Dornavelt-Token", wrong}})->status, 403);
    // A browser adds cookies by itself, even to requests that another site starts, which it does
    // not do with a custom header. So the right token in a cookie must count for nothing.
    EXPECT_EQ(ipc(call, {{"Cookie", "dornavelt_token=" + frontend_->token()}})->status, 403);
    EXPECT_EQ(echo_runs_, 0);

    auto ok = ipc(call, token_header());
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(ok->body, R"({"ok":{"a":2}})");
    EXPECT_EQ(echo_runs_, 1);

    // The printed address opens the page itself, which takes the token from the address; no cookie is set.
    EXPECT_EQ(frontend_->url(), "http://" + own_host() + "/?token=" + frontend_->token());
    // The page opens with the wrong token as well: it is the calls made from it that are judged by
    // the token.
    for (const std::string& token : {frontend_->token(), wrong}) {
        auto opened = client().Get(("/?token=" + token).c_str());
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->status, 200);
        EXPECT_FALSE(opened->has_header("Set-Cookie"));
        EXPECT_NE(opened->body.find("window.__DORNAVELT__"), std::string::npos);
    }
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
        // Each case carries the right token, so a 403 can come only from the Host or the Origin.
        headers.emplace("X-Dornavelt-Token", frontend_->token());
        auto res = ipc(call, headers);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << c.headers.begin()->first << ": " << c.headers.begin()->second;
        if (c.status == 200) ++expected_runs;
        // Missing on accepted calls too: without this header a browser keeps the answer from a
        // page of another origin.
        EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin"));
    }
    // Three of the ten cases expect 200. Comparing the runs shows that a refused call did not
    // reach the handler before its 403.
    EXPECT_EQ(echo_runs_, expected_runs);
    // Assets are served without the token, but not to a foreign host either.
    EXPECT_EQ(client().Get("/", {{"Host", "evil.example:" + port}})->status, 403);
}

TEST_F(Bridge, MalformedBodiesAreRefused) {
    start();
    // The thousand nested arrays are well-formed JSON and still get a 400. The last case shows
    // that "args" may be left out.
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
    // The case with "args":[1] names echo too, so a count of 1 shows that it was stopped before
    // the handler.
    EXPECT_EQ(echo_runs_, 1);
    EXPECT_EQ(ipc(R"({"cmd":"nope","args":{}})", token_header())->body, R"({"err":"command nope not found"})");
    // A browser sends this OPTIONS request before a cross-origin POST with a custom header, and
    // goes on only if the answer allows it.
    auto preflight = client().Options("/__dornavelt/ipc", {{"Origin", "http://evil.example"},
                                                           {"Access-Control-Request-Method", "POST"}});
    ASSERT_TRUE(preflight);
    EXPECT_FALSE(preflight->has_header("Access-Control-Allow-Origin"));
}

// The bridge judges a request on its head: without the token, with a body no route reads, or with a body over the
// limit, it answers at once and closes the connection; a chunked body is read only up to the limit.
TEST_F(Bridge, BodiesAreLimitedAndReadOnlyForTheTokenHolder) {
    // The hooks are on because two of the cases go to test routes.
    start(true);
    const std::string host = "Host: " + own_host() + "\r\n";
    const std::string token = "X-Dornavelt-Token: " + frontend_->token() + "\r\n";
    const std::string chunked = "Transfer-Encoding: chunked\r\n";
    // Sixteen times the limit leaves a wide gap between a bridge that stops early and one that
    // reads to the end; the check below draws the line at half, eight times the limit.
    const size_t over = 16 * BridgeFrontend::kMaxBodyBytes;
    const std::string over_length = "Content-Length: " + std::to_string(over) + "\r\n";
    struct Case {
        std::string head;
        bool chunked;
        const char* status_line;
    };
    // The rows also fix the order of judgement. A missing token or a foreign Host gives 403 even
    // when the body is too large, and 413 goes to token holders on routes that read a body. Where
    // no route reads one, the same body gives 400 or 404 instead.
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
        // Each case offers the same large body, even the one whose Content-Length is not a number,
        // so each has to be cut off.
        auto result = exchange(frontend_->port(), c.head, over, c.chunked);
        EXPECT_TRUE(result.answer.starts_with(c.status_line)) << c.head << result.answer.substr(0, 80);
        EXPECT_NE(result.answer.find("Connection: close"), std::string::npos) << c.head;
        EXPECT_LT(result.body_sent, over / 2) << c.head;  // the connection ended long before the body did
    }
    EXPECT_EQ(echo_runs_, 0);

    // A chunked call within the limit is an ordinary call; so is the largest body that fits.
    const std::string call = R"({"cmd":"echo","args":{"n":1}})";
    char size[16];
    // The call is 29 bytes long, so the size line reads "1d".
    std::snprintf(size, sizeof size, "%zx", call.size());
    // The whole chunked body is part of the head string, hence 0 further bytes. "Connection:
    // close" makes the bridge end the exchange, which would otherwise wait for the 30-second poll
    // to run out.
    auto small = exchange(frontend_->port(),
                          "POST /__dornavelt/ipc HTTP/1.1\r\n" + host + token + chunked + "Connection: close\r\n\r\n" +
                              size + "\r\n" + call + "\r\n0\r\n\r\n",
                          0, false);
    EXPECT_TRUE(small.answer.starts_with("HTTP/1.1 200 ")) << small.answer;
    EXPECT_TRUE(small.answer.ends_with(R"({"ok":{"n":1}})")) << small.answer;
    // The 30 bytes taken off are the JSON around the filler, 27 before it and 3 after. The
    // assertion below catches a change to one without the other.
    const std::string largest =
        R"({"cmd":"echo","args":{"x":")" + std::string(BridgeFrontend::kMaxBodyBytes - 30, 'a') + "\"}}";
    ASSERT_EQ(largest.size(), BridgeFrontend::kMaxBodyBytes);
    auto fits = ipc(largest, token_header());
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->status, 200);
    // Announces one byte too many and sends no body, so the 413 must rest on the Content-Length
    // alone.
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
    // Scripts run in page order here, so the earlier place means that window.__DORNAVELT__ is set
    // by the time the page's own module runs.
    EXPECT_LT(bridge, own_script);
    for (const auto& asset : embedded_assets()) {
        auto res = client().Get(std::string(asset.path).c_str());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200) << asset.path;
        EXPECT_EQ(res->get_header_value("Content-Type"), asset.mime_type);
        // Browsers refuse to run a module script that is served without a JavaScript type.
        if (asset.path.ends_with(".js")) { EXPECT_EQ(asset.mime_type, "text/javascript"); }
        // HTML is left out, since the bridge puts its script into the page and the body then
        // differs from the stored asset.
        if (!asset.mime_type.starts_with("text/html")) { EXPECT_EQ(res->body, *decompress(asset)); }
    }
    // Anything that is no page file needs the token, even to learn that it does not exist.
    EXPECT_EQ(client().Get("/missing.js")->status, 403);
    // With the token the answer turns from 403 to 404, so only a token holder can tell a missing
    // path from a guarded one.
    EXPECT_EQ(client().Get("/missing.js", token_header())->status, 404);
    // start() registered this hook but left test_hooks off, so the route is missing even for a
    // token holder.
    EXPECT_EQ(client().Get("/__dornavelt/test/probe", token_header())->status, 404);
}

TEST_F(Bridge, TestHooksOnlyWhenEnabled) {
    start(true);
    // Turning the hooks on does not lift the token check.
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

    // The burst call below spells out the same number. Both must change together: were this one
    // larger, the reader would wait for an event that never comes.
    constexpr int kEvents = 200;
    std::promise<void> connected;
    std::string stream;
    // Get blocks for as long as its receiver returns true, so the stream is read on a thread of
    // its own while the test sends the burst.
    std::thread reader([&] {
        auto c = client();
        bool first = true;
        c.Get("/__dornavelt/events", token_header(), [&](const char* data, size_t size) {
            stream.append(data, size);
            // The first bytes show that the stream is open. Setting the promise a second time
            // would throw, hence the flag.
            if (first) {
                first = false;
                connected.set_value();
            }
            // Returning false ends the request. The search covers the whole text, since an event
            // may arrive split over two calls.
            return stream.find("\"n\":" + std::to_string(kEvents - 1) + "}") == std::string::npos;
        });
    });
    // The burst has to wait for the open stream, or its first events could be emitted with nobody
    // listening.
    connected.get_future().wait();
    EXPECT_EQ(ipc(R"({"cmd":"burst","args":{"count":200}})", token_header())->body, R"({"ok":null})");
    // After the join, `stream` can be read here without a lock.
    reader.join();

    // A line that starts with a colon is a comment in an event stream, so an EventSource reports
    // nothing for it.
    std::string expected = ": connected\n\n";
    for (int i = 0; i < kEvents; ++i) {
        expected += std::string("event: ") + (i % 2 ? "dornavelt://deployment-changed" : "skill-summary-job-progress") +
                    "\ndata: {\"n\":" + std::to_string(i) + "}\n\n";
    }
    EXPECT_EQ(stream, expected);
}

// Streams hold no thread: many of them stay open at once, each gets every event, and calls still answer.
TEST_F(Bridge, ManyStreamsEachGetEveryEvent) {
    start();
    const std::string head = "GET /__dornavelt/events HTTP/1.1\r\nHost: " + own_host() +
                             "\r\nX-Dornavelt-Token: " + frontend_->token() + "\r\n\r\n";
    constexpr int kStreams = 64;
    std::vector<int> streams;
    for (int i = 0; i < kStreams; ++i) {
        int fd = connect_to(frontend_->port());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
        // Each stream has shown its opening line before the burst is sent, so each one is due all
        // 20 events.
        const std::string start = read_until(fd, ": connected\n\n");
        ASSERT_TRUE(start.starts_with("HTTP/1.1 200 ")) << i << start;
        EXPECT_NE(start.find("Content-Type: text/event-stream"), std::string::npos);
        // The search for events below reads the raw bytes, which works only on an uncompressed
        // stream.
        EXPECT_EQ(start.find("Content-Encoding"), std::string::npos);
        streams.push_back(fd);
    }

    constexpr int kEvents = 20;
    EXPECT_EQ(ipc(R"({"cmd":"burst","args":{"count":20}})", token_header())->body, R"({"ok":null})");
    for (size_t i = 0; i < streams.size(); ++i) {
        const std::string got = read_until(streams[i], "{\"n\":" + std::to_string(kEvents - 1) + "}");
        size_t at = 0;
        for (int n = 0; n < kEvents; ++n) {
            // Each search starts where the last event was found, so events out of order fail as
            // well as missing ones.
            at = got.find("data: {\"n\":" + std::to_string(n) + "}\n\n", at);
            ASSERT_NE(at, std::string::npos) << "stream " << i << " event " << n;
        }
    }
    for (int fd : streams) ::close(fd);
}

// The head is bounded in bytes and lines before anything past the bound is read; the refusal ends the connection.
TEST_F(Bridge, RequestHeadsAreLimited) {
    start();
    const std::string host = "Host: " + own_host() + "\r\n";
    const std::string token = "X-Dornavelt-Token: " + frontend_->token() + "\r\n";
    // Gives `count` header lines with distinct names, such as "X-Filler-0: x".
    const auto lines = [](int count) {
        std::string out;
        for (int i = 0; i < count; ++i) out += "X-Filler-" + std::to_string(i) + ": x\r\n";
        return out;
    };
    const std::string call = R"({"cmd":"echo","args":{}})";
    // Two header lines. The close lets exchange return as soon as the accepted call is answered.
    const std::string body_head = "Content-Length: " + std::to_string(call.size()) + "\r\nConnection: close\r\n";
    struct Case {
        std::string request;
        const char* status_line;
    };
    // The first two cases lie on either side of the line limit: 4 + 96 = 100 lines pass and 4 + 97
    // = 101 do not. The later 431 cases go over with one long value, with many lines and with a
    // long request line.
    const Case cases[] = {
        // Host, token and the two below make 100 lines.
        {"POST /__dornavelt/ipc HTTP/1.1\r\n" + host + token + body_head + lines(96) + "\r\n" + call, "HTTP/1.1 200 "},
        {"POST /__dornavelt/ipc HTTP/1.1\r\n" + host + token + body_head + lines(97) + "\r\n" + call, "HTTP/1.1 431 "},
        {"GET / HTTP/1.1\r\n" + host + "X-Long: " + std::string(20 * 1024, 'a') + "\r\n\r\n", "HTTP/1.1 431 "},
        {"GET / HTTP/1.1\r\n" + host + lines(1000) + "\r\n", "HTTP/1.1 431 "},
        {"GET /" + std::string(20 * 1024, 'a') + " HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 431 "},
        {"GET / HTTP/1.1\r\n" + host + "No colon here\r\n\r\n", "HTTP/1.1 400 "},
        {"NOT HTTP AT ALL\r\n\r\n", "HTTP/1.1 400 "},
    };
    for (const auto& c : cases) {
        auto result = exchange(frontend_->port(), c.request, 0, false);
        EXPECT_TRUE(result.answer.starts_with(c.status_line)) << c.request.substr(0, 60) << result.answer.substr(0, 80);
        // The accepted request asked for the close itself, so the header says something about the
        // bridge only on a refusal.
        if (!std::string_view(c.status_line).ends_with("200 ")) {
            EXPECT_NE(result.answer.find("Connection: close"), std::string::npos) << c.request.substr(0, 60);
        }
    }
    EXPECT_EQ(echo_runs_, 1);
}

// Assets go out as stored, Brotli to a client that takes it; answers are never compressed.
TEST_F(Bridge, AssetsAsStoredAndAnswersPlain) {
    start();
    httplib::Client plain("127.0.0.1", frontend_->port());
    // Without this the client would unpack Brotli by itself, and the body could not be compared
    // with the stored bytes.
    plain.set_decompress(false);
    const httplib::Headers brotli = {{"Accept-Encoding", "gzip, deflate, br"}};
    for (const auto& asset : embedded_assets()) {
        auto stored = plain.Get(std::string(asset.path).c_str(), brotli);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->status, 200) << asset.path;
        // The page is built with the bridge script inside, so its stored Brotli form does not
        // match what is sent and it goes out plain.
        const bool page = asset.path == "/index.html";
        EXPECT_EQ(stored->get_header_value("Content-Encoding"), page ? "" : "br") << asset.path;
        if (!page) {
            EXPECT_EQ(stored->body, asset.brotli) << asset.path;
        }
        // A client that takes no Brotli gets the same asset unpacked by the bridge.
        auto unpacked = plain.Get(std::string(asset.path).c_str(), {{"Accept-Encoding", "identity"}});
        EXPECT_FALSE(unpacked->has_header("Content-Encoding")) << asset.path;
        if (!page) {
            EXPECT_EQ(unpacked->body, *decompress(asset)) << asset.path;
        }
        // Files under /assets/ may be kept for 31536000 seconds, which is 365 days, without asking
        // again. The page and other files get no Cache-Control header.
        const bool hashed = asset.path.starts_with("/assets/");
        EXPECT_EQ(unpacked->get_header_value("Cache-Control"), hashed ? "public, max-age=31536000, immutable" : "")
            << asset.path;
    }
    // HEAD has to announce the length a GET would send, here that of the page with the script
    // inside, and send no body.
    auto head = plain.Head("/", brotli);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_TRUE(head->body.empty());
    EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(plain.Get("/", brotli)->body.size()));

    // Half a mebibyte of one letter would shrink to almost nothing, so a plain answer cannot be
    // put down to a small or dense body.
    const std::string call = R"({"cmd":"echo","args":{"text":")" + std::string(512 * 1024, 'x') + "\"}}";
    httplib::Headers headers = token_header();
    headers.emplace("Accept-Encoding", "identity");
    auto without = plain.Post("/__dornavelt/ipc", headers, call, "application/json");
    // Changed in place: httplib's headers may hold a name more than once, so another emplace would
    // send both values.
    headers.find("Accept-Encoding")->second = "br";
    auto with = plain.Post("/__dornavelt/ipc", headers, call, "application/json");
    ASSERT_TRUE(without && with);
    EXPECT_FALSE(with->has_header("Content-Encoding"));
    EXPECT_EQ(with->body, without->body);
}

TEST(AcceptEncoding, AdmitsBrotliOnlyWithAWeightAboveZero) {
    // Names match in any case and with spaces around them, and "*" stands for Brotli too. A weight
    // of 0 means "not acceptable", however many zeros follow the point, and no header at all means
    // a plain answer.
    const std::pair<std::optional<std::string_view>, bool> cases[] = {
        {"gzip, deflate, br", true}, {"br", true},   {"BR;q=0.5", true},   {"*", true},        {" gzip ,br ", true},
        {std::nullopt, false},       {"", false},    {"gzip", false},      {"brotli", false},  {"br;q=0", false},
        {"br; q=0.000", false},      {"*;q=0", false}, {"gzip;q=1, br;q=0", false},
    };
    for (const auto& [header, accepted] : cases) EXPECT_EQ(accepts_brotli(header), accepted) << header.value_or("none");
}

TEST(BridgeAnnounce, TheAddressLineComesOnlyOnceSetUpHasSucceeded) {
    for (bool setup_succeeds : {false, true}) {
        std::FILE* line = std::tmpfile();
        ASSERT_NE(line, nullptr);
        BridgeFrontend::Options options;
        options.announce = line;
        BridgeFrontend frontend(std::move(options));
        Builder builder;
        // Stays -1 if the setup callback is never called, so the check for 0 below also proves
        // that it was.
        long written_at_setup = -1;
        builder.setup([&](App& app) -> std::expected<void, std::string> {
            // The position in the file tells how much has been written so far; 0 means that no
            // address came out before set-up.
            written_at_setup = std::ftell(line);
            if (!setup_succeeds) return std::unexpected("database is locked");
            // Asks the app to stop during set-up, so run() returns on the test's own thread and no
            // second thread is needed.
            app.exit(0);
            return {};
        });
        auto result = builder.run(frontend);
        EXPECT_EQ(result.has_value(), setup_succeeds);
        EXPECT_EQ(written_at_setup, 0);
        // Going from writing to reading on the same FILE needs a reposition in between.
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
    // The cases cover a tag in capitals with attributes, a <header> that must not be taken for
    // <head>, and a page without a head, where the script goes to the very start.
    const std::pair<std::string, std::string> cases[] = {
        {"<html><HEAD lang=x><script src=a></script></head>", "<html><HEAD lang=x>" + script + "<script src=a></script></head>"},
        {"<header></header><head><title>t</title>", "<header></header><head>" + script + "<title>t</title>"},
        {"<p>no head</p>", script + "<p>no head</p>"},
    };
    for (const auto& [page, expected] : cases) EXPECT_EQ(with_page_bridge(page), expected);
    // An HTML parser ends a script element at the first "</script", even inside a string literal,
    // so the rest of the script would show up as page text.
    EXPECT_EQ(std::string(page_bridge_script()).find("</script"), std::string::npos);
}

}  // namespace
}  // namespace dornavelt::framework
