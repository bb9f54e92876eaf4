#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/frontend.hpp"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace dornavelt::framework {

// The headless front end: an HTTP server on 127.0.0.1 that serves the embedded page, carries its calls
// (POST /__dornavelt/ipc) and streams events to it (GET /__dornavelt/events, Server-Sent Events). Everything but the
// page's own files needs the session token, and requests naming a foreign host or origin are refused.
class BridgeFrontend final : public Frontend {
public:
    struct Options {
        uint16_t port = 0;  // 0: the system picks a free one
        bool test_hooks = false;
        std::FILE* announce = stdout;  // where the URL line goes once the program serves; null: nowhere
    };

    // A route for tests, served only with Options::test_hooks and only with the token; runs on the main thread with
    // the request's body parsed as JSON (null when empty) and answers a JSON value or a refusal.
    struct TestHook {
        std::string method;  // "GET" or "POST"
        std::string path;
        std::function<Reply(App&, const nlohmann::json& body)> handler;
    };

    static constexpr size_t kMaxBodyBytes = 4 * 1024 * 1024;
    // Connections served at once (their workers start as connections arrive, so one page uses a few), and how many
    // of them event streams may hold; a new stream beyond that closes the oldest, so that calls always find a worker.
    static constexpr size_t kWorkers = 32;
    static constexpr size_t kMaxStreams = 8;
    static_assert(kMaxStreams < kWorkers);

    explicit BridgeFrontend(Options options);
    ~BridgeFrontend() override;

    void add_test_hook(TestHook hook);

    std::expected<void, std::string> start(App& app) override;
    // Prints the URL line: only now can a client of the line be served.
    void serving() override;
    void emit(const Event& event) override;
    void resolve(CallId id, const Reply& reply) override;
    Reply window_call(std::string_view verb, const nlohmann::json& args) override;
    Window* find_window(std::string_view label) override;
    void stop() override;

    uint16_t port() const { return port_; }
    const std::string& token() const { return token_; }
    // The address that opens the page and hands it the token.
    std::string url() const;

private:
    struct Subscriber;

    using BodyHandler = std::function<void(const std::string& body, httplib::Response& res)>;

    void route();
    // Registers a POST route whose body is read with the size limit, chunked or not.
    void post(const std::string& path, BodyHandler handler);
    // Judges a request on its headers alone, before any body is read: host, origin, token, body size.
    bool allowed(const httplib::Request& req, httplib::Response& res) const;
    bool has_token(const httplib::Request& req) const;
    void serve_asset(const httplib::Request& req, httplib::Response& res) const;
    void serve_ipc(const std::string& body, httplib::Response& res);
    void serve_events(httplib::Response& res);
    void serve_test_hook(const TestHook& hook, const std::string& body, httplib::Response& res);
    // Runs `job` on the main thread and waits for its reply; a refusal when the bridge is stopping.
    Reply on_main_thread(std::function<void(Responder)> job, std::string command);

    Options options_;
    std::string token_;
    uint16_t port_ = 0;
    App* app_ = nullptr;
    std::unique_ptr<httplib::Server> server_;
    std::thread listener_;
    std::vector<TestHook> test_hooks_;
    std::set<std::string> body_routes_;  // the POST paths that read a body; every other request must have none

    std::mutex mutex_;
    bool stopping_ = false;
    CallId next_call_ = 1;
    std::map<CallId, std::promise<Reply>> pending_;
    std::list<std::shared_ptr<Subscriber>> subscribers_;  // oldest first
};

}  // namespace dornavelt::framework
