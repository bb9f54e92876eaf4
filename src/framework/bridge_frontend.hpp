#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/frontend.hpp"
#include "framework/http_server.hpp"
#include "framework/served_assets.hpp"

namespace dornavelt::framework {

// The headless front end: an HTTP server on 127.0.0.1 that serves the embedded page, carries its calls
// (POST /__dornavelt/ipc) and streams events to it (GET /__dornavelt/events, Server-Sent Events). Everything but the
// page's own files needs the session token in the X-Dornavelt-Token header, and requests naming a foreign host or
// origin are refused.
class BridgeFrontend final : public Frontend, private HttpHandler {
public:
    struct Options {
        uint16_t port = 0;  // 0: the system picks a free one
        bool test_hooks = false;
        std::FILE* announce = stdout;  // where the URL line goes once the program serves; null: nowhere
        // A port that is taken or refused gives way to one the system picks, instead of failing the start.
        bool port_is_preferred = false;
        // Told the port bound, before anything is served.
        std::function<void(uint16_t)> listening;
    };

    // A route for tests, served only with Options::test_hooks and only with the token; runs on the main thread with
    // the request's body parsed as JSON (null when empty) and answers, now or later, a JSON value or a refusal.
    struct TestHook {
        std::string method;  // "GET" or "POST"
        std::string path;
        std::function<void(App&, const nlohmann::json& body, const Responder& responder)> handler;
    };

    static constexpr size_t kMaxBodyBytes = HttpServer::Limits{}.body_bytes;

    explicit BridgeFrontend(Options options);
    ~BridgeFrontend() override;

    void add_test_hook(TestHook hook);

    std::expected<void, std::string> start(App& app) override;
    // Prints the URL line: only now can a client of the line be served.
    void serving() override;
    void emit(const Event& event) override;
    void resolve(CallId id, Reply reply) override;
    Reply window_call(std::string_view verb, const nlohmann::json& args) override;
    Window* find_window(std::string_view label) override;
    void stop() override;

    uint16_t port() const { return port_; }
    const std::string& token() const { return token_; }
    // The address that opens the page and hands it the token.
    std::string url() const;

private:
    HttpVerdict judge(const HttpRequest& head) override;
    void serve(HttpRequest request, HttpAnswerer answer) override;

    // The route's handler, or null; only the token holder learns which routes exist.
    const TestHook* test_hook(const HttpRequest& request) const;
    bool has_token(const HttpRequest& request) const;
    void serve_ipc(const std::string& body, HttpAnswerer answer);
    void serve_test_hook(const TestHook& hook, const std::string& body, HttpAnswerer answer);
    // Runs `job` on the main thread; `done` gets its reply from there, or a refusal when the bridge is stopping.
    void on_main_thread(std::function<void(Responder)> job, std::string command, std::function<void(Reply)> done);

    Options options_;
    std::string token_;
    uint16_t port_ = 0;
    App* app_ = nullptr;
    std::vector<TestHook> test_hooks_;
    ServedAssets assets_;
    HttpServer server_;

    std::mutex mutex_;
    bool stopping_ = false;
    CallId next_call_ = 1;
    std::map<CallId, std::function<void(Reply)>> pending_;
};

}  // namespace dornavelt::framework
