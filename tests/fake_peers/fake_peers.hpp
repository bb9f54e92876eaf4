#pragma once

// The fake peers of every online test: the analysis service and the registry on 127.0.0.1 at a free port. Each path
// answers with its default answer (some read from tests/fixtures/market) unless a test scripts it; every request is
// recorded. Signed paths check the request as the real service would and refuse it with 401 otherwise.
//
//   FakePeers peers;                                   // listening once constructed
//   peers.answer("/api/v1/skills/summarize", Answer{500, {}, "", std::nullopt});
//   ... requests to peers.base_url() ...
//   auto seen = peers.requests("/api/v1/skills/summarize");
//
// A new service adds its routes in a file of its own (see routes.hpp); scripting and recording need nothing more.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace dornavelt::fake {

// The key the fake checks signatures with; tests set DORNAVELT_API_SIGNING_KEY to it.
inline constexpr std::string_view kTestSigningKey = "test_key_0123456789abc";

using HeaderList = std::vector<std::pair<std::string, std::string>>;

enum class Delivery {
    // The body with its Content-Length.
    Whole,
    // The body in chunks, without a Content-Length.
    Chunked,
    // The headers with the body's Content-Length, then only the first `break_after` bytes (none without it), and
    // the connection held open until the client goes away.
    Stall,
};

struct Answer {
    int status = 200;
    HeaderList headers;
    std::string body;
    // Sends only this many bytes of the body, then drops the connection; the declared length stays the whole body's.
    std::optional<std::size_t> break_after;
    Delivery delivery = Delivery::Whole;
};

struct PathScript {
    // Given to every request of the path; none: the path's default answer.
    std::optional<Answer> answer;
    // The Nth request (from 1, counted from when the script was set) gets `failure` instead.
    std::optional<std::size_t> fail_nth;
    Answer failure{500, {}, R"({"error":"scripted failure"})", std::nullopt};
    // Every request waits, recorded, until release() of the path.
    bool hold = false;
    // Only the Nth request (from 1, as fail_nth) waits so.
    std::optional<std::size_t> hold_nth;
};

struct RecordedRequest {
    std::string method;
    std::string path;
    // Path and query as sent.
    std::string target;
    // As they came, in order.
    HeaderList headers;
    std::string body;
    // Why a signed path refused it; none when accepted (or not checked).
    std::optional<std::string> refusal;

    // The first header of that name, compared without regard to ASCII case.
    const std::string* header(std::string_view name) const;
};

class FakePeers {
public:
    struct Options {
        // 0: a free port.
        int port = 0;
        // Serves the control endpoint under /__fake/ (for the standalone program).
        bool control = false;
    };

    FakePeers() : FakePeers(Options{}) {}
    explicit FakePeers(Options options);
    // Lets held requests go, then stops.
    ~FakePeers();
    FakePeers(const FakePeers&) = delete;
    FakePeers& operator=(const FakePeers&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:{port}"
    std::string base_url() const;

    // Replaces the path's script (and restarts its request count).
    void script(const std::string& path, PathScript script);
    // Scripts one answer for every request of the path.
    void answer(const std::string& path, Answer answer);
    // Lets the path's held requests go and drops its holds, also one whose request has not come yet.
    void release(const std::string& path);
    // Drops every script and record.
    void reset();

    // What came, in order; with a path, only the requests of that path.
    std::vector<RecordedRequest> requests(std::string_view path = {}) const;
    // Waits until that many requests of the path came; false at the time-out.
    bool wait_for_requests(std::string_view path, std::size_t count,
                           std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

    // Used by the server's handler: records the request and picks its answer (after any hold).
    Answer handle(RecordedRequest request);

private:
    struct ScriptState {
        PathScript script;
        std::size_t seen = 0;
    };
    class Server;

    // Records the request; a refusal, or the path's scripted answer once any hold is over, or none for the default.
    std::optional<Answer> record_and_script(const RecordedRequest& request);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, ScriptState, std::less<>> scripts_;
    std::vector<RecordedRequest> records_;
    bool stopping_ = false;
    std::unique_ptr<Server> server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace dornavelt::fake
