/*
 * Carries HTTP requests from the page to the App on the main thread and brings the replies back. A
 * request passes judge() on its head alone, then serve() picks the route. Calls and test hooks go
 * through on_main_thread(), which files a completion under a new CallId and posts the job;
 * resolve() later takes that completion out and runs it, which writes the HTTP answer. mutex_
 * guards stopping_, next_call_ and pending_, and completions run outside it. stop() answers
 * whatever is still waiting before it stops the server.
 */
#include "framework/bridge_frontend.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/resource.h>

#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "framework/app.hpp"
#include "framework/call_message.hpp"
#include "util/hex.hpp"

namespace dornavelt::framework {

namespace {

constexpr const char* kHost = "127.0.0.1";
constexpr const char* kTokenHeader = "X-Dornavelt-Token";
// The page tells this refusal apart from any other, to send the user to the printed address.
constexpr const char* kTokenRefused = "Missing or invalid token";
constexpr const char* kIpcPath = "/__dornavelt/ipc";
constexpr const char* kEventsPath = "/__dornavelt/events";

// 32 random bytes become 64 hex digits. Without a result start() fails, so the server never runs
// with an empty token.
std::optional<std::string> random_token() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return std::nullopt;
    return hex_lower(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

// The lengths must match first, because CRYPTO_memcmp reads token.size() bytes from both sides.
// Its running time does not tell where the first difference lies.
bool same_token(std::string_view given, const std::string& token) {
    return given.size() == token.size() && CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

// One Server-Sent-Events message; a payload line break would end the data field, so each line gets its own.
std::string sse_message(const Event& event) {
    std::string out = "event: " + event.name + "\n";
    std::string_view payload = event.payload_json;
    // The payload "a\nb" becomes "data: a\ndata: b\n", and the client joins the lines again. An
    // empty payload still gets one data line; the blank line added at the end closes the message.
    for (;;) {
        auto end = payload.find('\n');
        out += "data: ";
        out += payload.substr(0, end);
        out += '\n';
        if (end == std::string_view::npos) break;
        payload.remove_prefix(end + 1);
    }
    return out + "\n";
}

HttpAnswer json_answer(std::string json) { return {200, "application/json", {}, std::move(json), false, false}; }

// Every connection is a descriptor: a thousand of them must fit beside the program's own files.
void raise_open_file_limit() {
    // Only the soft limit moves, up to the hard one, which needs no privilege. A failure is
    // ignored: the server then runs with the limit it has.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

BridgeFrontend::BridgeFrontend(Options options) : options_(std::move(options)), server_(*this, HttpServer::Limits{}) {}

// Runs while pending_ and server_ still exist; after an earlier stop() it returns at once.
BridgeFrontend::~BridgeFrontend() { stop(); }

// test_hook() walks this vector without a lock and hands out pointers into it, so add the hooks
// before start().
void BridgeFrontend::add_test_hook(TestHook hook) { test_hooks_.push_back(std::move(hook)); }

std::string BridgeFrontend::url() const {
    return "http://" + std::string(kHost) + ":" + std::to_string(port_) + "/?token=" + token_;
}

std::expected<void, std::string> BridgeFrontend::start(App& app) {
    app_ = &app;
    auto token = random_token();
    if (!token) return std::unexpected("cannot make a session token");
    token_ = *token;
    raise_open_file_limit();
    auto port = server_.listen(kHost, options_.port);
    // The second try is only for a specific port that was merely preferred; with port 0 the system
    // has already had its choice.
    if (!port && options_.port != 0 && options_.port_is_preferred) port = server_.listen(kHost, 0);
    if (!port) return std::unexpected(port.error());
    port_ = *port;  // before anything is served: requests are judged against it
    // port(), token() and url() already hold their final values here.
    if (options_.listening) options_.listening(port_);
    server_.start();
    return {};
}

void BridgeFrontend::serving() {
    if (!options_.announce) return;
    std::fprintf(options_.announce, "DORNAVELT_BRIDGE_URL=%s\n", url().c_str());
    // Output to a pipe or file is buffered in full, so without the flush a waiting reader might
    // not see the line.
    std::fflush(options_.announce);
}

// The order of the checks matters: host and origin, then the token, then whatever depends on the
// route. Outside the page's own files, a request without the token therefore gets the same 403
// whether its route exists or not.
HttpVerdict BridgeFrontend::judge(const HttpRequest& head) {
    const auto refused = [](int status, std::string text) {
        return HttpVerdict{HttpVerdict::Kind::refuse, refusal(status, std::move(text))};
    };
    const std::string port = ":" + std::to_string(port_);
    const auto host = head.header("Host");
    if (host != "127.0.0.1" + port && host != "localhost" + port) return refused(403, "Host not allowed");
    // Browsers leave this header out of many plain GET requests, so its absence is accepted.
    if (auto origin = head.header("Origin")) {
        if (*origin != "http://127.0.0.1" + port && *origin != "http://localhost" + port) {
            return refused(403, "Origin not allowed");
        }
    }
    const std::string_view path = head.path();
    const bool reads = head.method == "GET" || head.method == "HEAD";
    // The browser fetches the page, its scripts and its styles by itself and cannot add the token
    // header to those requests.
    const bool page_file = reads && (path == "/" || find_asset(path));
    if (!page_file && !has_token(head)) return refused(403, kTokenRefused);

    if (head.has_body()) {
        // The server reads a body only for the routes that take one, and only up to the limit.
        if (head.method != "POST") return refused(400, "This request takes no body");
        if (path != kIpcPath && !test_hook(head)) return refused(404, "Not found");
        if (head.content_length > kMaxBodyBytes) return refused(413, "Request body too large");
    }
    if (head.method == "GET" && path == kEventsPath) {
        // Read under the lock, so that no stream is accepted once stop() has set the flag.
        std::lock_guard lock(mutex_);
        if (stopping_) return refused(503, "Shutting down");
        // A line that starts with a colon is a comment in the event stream format: the client
        // receives bytes at once, but no event.
        HttpAnswer start{200, "text/event-stream", {{"Cache-Control", "no-store"}}, std::string(": connected\n\n"),
                         false, true};
        return {HttpVerdict::Kind::stream, std::move(start)};
    }
    return {HttpVerdict::Kind::serve, {}};
}

bool BridgeFrontend::has_token(const HttpRequest& request) const {
    auto given = request.header(kTokenHeader);
    return given && same_token(*given, token_);
}

const BridgeFrontend::TestHook* BridgeFrontend::test_hook(const HttpRequest& request) const {
    if (!options_.test_hooks) return nullptr;
    // With two hooks for the same method and path, the one added first answers.
    for (const auto& hook : test_hooks_) {
        if (hook.method == request.method && hook.path == request.path()) return &hook;
    }
    return nullptr;
}

// Relies on judge() for the token and does not check it again. Hooks are looked up before the
// assets, so a GET hook on a file's path takes that file's place.
void BridgeFrontend::serve(HttpRequest request, HttpAnswerer answer) {
    const std::string_view path = request.path();
    if (request.method == "POST" && path == kIpcPath) return serve_ipc(request.body, std::move(answer));
    if (const TestHook* hook = test_hook(request)) return serve_test_hook(*hook, request.body, std::move(answer));
    const bool head_only = request.method == "HEAD";
    if (head_only || request.method == "GET") {
        if (auto asset = assets_.answer(path, accepts_brotli(request.header("Accept-Encoding")), head_only)) {
            return answer(std::move(*asset));
        }
    }
    answer(text_answer(404, "Not found"));
}

// A command that fails still gets status 200, with its error inside the JSON; 400 is for a body
// that is no call at all.
void BridgeFrontend::serve_ipc(const std::string& body, HttpAnswerer answer) {
    auto call = read_call_message(body);
    if (!call) return answer(text_answer(400, call.error()));
    // A copy, because two arguments of the call below need the name and their order of evaluation
    // is not fixed.
    std::string command = call->command;
    on_main_thread(
        [app = app_, command, args = std::move(call->args)](Responder responder) mutable {
            app->invoke(command, std::move(args), std::move(responder));
        },
        command, [answer = std::move(answer)](Reply reply) { answer(json_answer(reply_message(std::move(reply)))); });
}

void BridgeFrontend::serve_test_hook(const TestHook& hook, const std::string& body, HttpAnswerer answer) {
    nlohmann::json json;
    if (!body.empty()) {
        auto parsed = parse_json_limited(body);
        if (!parsed) return answer(text_answer(400, "The body must be JSON"));
        json = std::move(*parsed);
    }
    // The job keeps its own copy of the hook and the parsed body, since it runs after this
    // function has returned. Unlike a call, a hook's value goes out unwrapped and its error
    // becomes a 400.
    on_main_thread(
        [app = app_, hook, json = std::move(json)](const Responder& responder) { hook.handler(*app, json, responder); },
        hook.path,
        [answer = std::move(answer)](Reply reply) {
            answer(reply ? json_answer(std::move(*reply)) : text_answer(400, std::move(reply.error())));
        });
}

void BridgeFrontend::on_main_thread(std::function<void(Responder)> job, std::string command,
                                    std::function<void(Reply)> done) {
    std::unique_lock lock(mutex_);
    if (stopping_) {
        // done runs code from outside this function, which must not find mutex_ held.
        lock.unlock();
        return done(reply_error("Dornavelt is shutting down"));
    }
    const CallId id = next_call_++;
    // Filed before the job is posted, so even an immediate answer finds its entry. If stop() comes
    // in between, it answers the call, and the job's later answer finds nothing in resolve().
    pending_.emplace(id, std::move(done));
    lock.unlock();
    app_->post([app = app_, job = std::move(job), id, command = std::move(command)]() mutable {
        job(app->responder(id, std::move(command)));
    });
}

void BridgeFrontend::resolve(CallId id, Reply reply) {
    std::function<void(Reply)> done;
    {
        std::lock_guard lock(mutex_);
        auto it = pending_.find(id);
        // Already answered, or taken over by stop(): a second answer is dropped.
        if (it == pending_.end()) return;
        done = std::move(it->second);
        // Erased before done runs, so each completion runs at most once.
        pending_.erase(it);
    }
    done(std::move(reply));
}

void BridgeFrontend::emit(const Event& event) { server_.broadcast(sse_message(event)); }

Reply BridgeFrontend::window_call(std::string_view, const nlohmann::json&) {
    return "null";  // no window to change
}

Window* BridgeFrontend::find_window(std::string_view) { return nullptr; }

void BridgeFrontend::stop() {
    std::map<CallId, std::function<void(Reply)>> pending;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
        // The flag and the swap share one locked section: a call is either in this map and refused
        // below, or sees stopping_ and is refused in on_main_thread().
        pending.swap(pending_);
    }
    // Comes before server_.stop(), while the server can still take the answers.
    for (auto& [id, done] : pending) done(reply_error("Dornavelt is shutting down"));
    server_.stop();
}

}  // namespace dornavelt::framework
