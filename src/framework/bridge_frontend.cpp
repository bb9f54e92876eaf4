#include "framework/bridge_frontend.hpp"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <optional>

#include <nlohmann/json.hpp>

#include "framework/app.hpp"
#include "framework/assets.hpp"
#include "framework/call_message.hpp"
#include "framework/task_pool.hpp"

namespace dornavelt::framework {

namespace {

// The server's workers, started as connections arrive rather than all at once: an idle program holds none.
class GrowingTaskQueue final : public httplib::TaskQueue {
public:
    explicit GrowingTaskQueue(size_t workers) : pool_(std::make_unique<TaskPool>(workers)) {}
    void enqueue(std::function<void()> fn) override {
        if (pool_) pool_->spawn(std::move(fn));
    }
    // Serves what is queued, then joins the workers.
    void shutdown() override { pool_.reset(); }

private:
    std::unique_ptr<TaskPool> pool_;
};

constexpr const char* kHost = "127.0.0.1";
constexpr const char* kCookieName = "dornavelt_token";
constexpr const char* kTokenHeader = "X-Dornavelt-Token";
constexpr const char* kIpcPath = "/__dornavelt/ipc";
constexpr const char* kEventsPath = "/__dornavelt/events";
// How often an idle event stream looks whether its page is still there.
constexpr auto kPeerCheckInterval = std::chrono::milliseconds(200);

std::optional<std::string> random_token() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return std::nullopt;
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

bool same_token(std::string_view given, const std::string& token) {
    return given.size() == token.size() && CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

std::optional<std::string_view> cookie_value(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        auto end = header.find(';');
        auto pair = header.substr(0, end);
        while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
        if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=') {
            return pair.substr(name.size() + 1);
        }
        if (end == std::string_view::npos) break;
        header.remove_prefix(end + 1);
    }
    return std::nullopt;
}

void refuse(httplib::Response& res, int status, const char* text) {
    res.status = status;
    res.set_content(text, "text/plain; charset=utf-8");
}

// A refusal that also ends the connection, so that a body left unread is never taken for the next request. The
// server closes a connection whose content provider fails: the provider writes the text, then reports failure.
void refuse_and_close(httplib::Response& res, int status, std::string text) {
    res.status = status;
    res.set_header("Connection", "close");
    const size_t size = text.size();
    res.set_content_provider(size, "text/plain; charset=utf-8",
                             [text = std::move(text)](size_t offset, size_t length, httplib::DataSink& sink) {
                                 sink.write(text.data() + offset, length);
                                 return false;
                             });
}

// What the headers say of a request's body. A chunked body's size is known only while it is read.
struct BodyHeaders {
    bool chunked = false;
    uint64_t length = 0;
    bool valid = true;  // false: a Content-Length that is no number

    bool present() const { return chunked || length > 0; }
};

BodyHeaders body_headers(const httplib::Request& req) {
    BodyHeaders body;
    body.chunked = req.has_header("Transfer-Encoding");
    if (!req.has_header("Content-Length")) return body;
    const std::string text = req.get_header_value("Content-Length");
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), body.length);
    body.valid = ec == std::errc() && end == text.data() + text.size();
    return body;
}

// One Server-Sent-Events message; a payload line break would end the data field, so each line gets its own.
std::string sse_message(const Event& event) {
    std::string out = "event: " + event.name + "\n";
    std::string_view payload = event.payload_json;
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

}  // namespace

struct BridgeFrontend::Subscriber {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::string> chunks;
    bool closed = false;

    // What arrived within `wait` (perhaps nothing), or nullopt once the bridge has closed the stream.
    std::optional<std::deque<std::string>> take(std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex);
        ready.wait_for(lock, wait, [&] { return closed || !chunks.empty(); });
        if (closed) return std::nullopt;
        return std::exchange(chunks, {});
    }

    void push(std::string chunk) {
        {
            std::lock_guard lock(mutex);
            chunks.push_back(std::move(chunk));
        }
        ready.notify_one();
    }
    void close() {
        {
            std::lock_guard lock(mutex);
            closed = true;
        }
        ready.notify_one();
    }
};

BridgeFrontend::BridgeFrontend(Options options) : options_(options) {}

BridgeFrontend::~BridgeFrontend() { stop(); }

void BridgeFrontend::add_test_hook(TestHook hook) { test_hooks_.push_back(std::move(hook)); }

std::string BridgeFrontend::url() const {
    return "http://" + std::string(kHost) + ":" + std::to_string(port_) + "/?token=" + token_;
}

std::expected<void, std::string> BridgeFrontend::start(App& app) {
    app_ = &app;
    auto token = random_token();
    if (!token) return std::unexpected("cannot make a session token");
    token_ = *token;

    server_ = std::make_unique<httplib::Server>();
    server_->new_task_queue = [] { return new GrowingTaskQueue(kWorkers); };
    route();

    errno = 0;
    int port = options_.port;
    bool bound = port == 0 ? (port = server_->bind_to_any_port(kHost)) > 0 : server_->bind_to_port(kHost, port);
    if (!bound) {
        return std::unexpected("cannot listen on " + std::string(kHost) + ":" + std::to_string(options_.port) + ": " +
                               std::strerror(errno));
    }
    port_ = static_cast<uint16_t>(port);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    listener_ = std::thread([this, finished] {
        server_->listen_after_bind();
        *finished = true;
    });
    // The server ignores stop() until its loop runs, so wait for that (or for the loop to end at once).
    while (!server_->is_running() && !*finished) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return {};
}

void BridgeFrontend::serving() {
    if (!options_.announce) return;
    std::fprintf(options_.announce, "DORNAVELT_BRIDGE_URL=%s\n", url().c_str());
    std::fflush(options_.announce);
}

bool BridgeFrontend::allowed(const httplib::Request& req, httplib::Response& res) const {
    auto refused = [&](int status, const char* text) {
        refuse_and_close(res, status, text);
        return false;
    };
    const std::string port = ":" + std::to_string(port_);
    const std::string host = req.get_header_value("Host");
    if (host != "127.0.0.1" + port && host != "localhost" + port) return refused(403, "Host not allowed");
    if (req.has_header("Origin")) {
        const std::string origin = req.get_header_value("Origin");
        if (origin != "http://127.0.0.1" + port && origin != "http://localhost" + port) {
            return refused(403, "Origin not allowed");
        }
    }
    const bool page_file = (req.method == "GET" || req.method == "HEAD") && (req.path == "/" || find_asset(req.path));
    if (!page_file && !has_token(req)) return refused(403, "Missing or invalid token");

    const BodyHeaders body = body_headers(req);
    if (!body.valid) return refused(400, "Invalid Content-Length");
    if (!body.present()) return true;
    // The server would read any other body whole into memory, so only the size-limited routes may have one.
    if (req.method != "POST") return refused(400, "This request takes no body");
    if (!body_routes_.contains(req.path)) return refused(404, "Not found");
    if (body.length > kMaxBodyBytes) return refused(413, "Request body too large");
    return true;
}

bool BridgeFrontend::has_token(const httplib::Request& req) const {
    if (req.has_header(kTokenHeader)) return same_token(req.get_header_value(kTokenHeader), token_);
    auto cookie = cookie_value(req.get_header_value("Cookie"), kCookieName);
    return cookie && same_token(*cookie, token_);
}

void BridgeFrontend::route() {
    server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        return allowed(req, res) ? httplib::Server::HandlerResponse::Unhandled
                                 : httplib::Server::HandlerResponse::Handled;
    });

    server_->Get("/", [this](const httplib::Request& req, httplib::Response& res) {
        if (!req.has_param("token")) return serve_asset(req, res);
        if (!same_token(req.get_param_value("token"), token_)) return refuse(res, 403, "Invalid token");
        res.set_header("Set-Cookie",
                       std::string(kCookieName) + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict");
        res.set_redirect("/", 303);
    });

    post(kIpcPath, [this](const std::string& body, httplib::Response& res) { serve_ipc(body, res); });

    server_->Get(kEventsPath, [this](const httplib::Request&, httplib::Response& res) { serve_events(res); });

    if (options_.test_hooks) {
        for (const auto& hook : test_hooks_) {
            if (hook.method == "POST") {
                post(hook.path, [this, hook](const std::string& body, httplib::Response& res) {
                    serve_test_hook(hook, body, res);
                });
            } else {
                server_->Get(hook.path, [this, hook](const httplib::Request&, httplib::Response& res) {
                    serve_test_hook(hook, {}, res);
                });
            }
        }
    }

    server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) { serve_asset(req, res); });
}

void BridgeFrontend::post(const std::string& path, BodyHandler handler) {
    body_routes_.insert(path);
    server_->Post(path, [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res,
                                                        const httplib::ContentReader& read) {
        std::string body;
        if (body_headers(req).present()) {
            bool too_large = false;
            const bool whole = read([&](const char* data, size_t size) {
                too_large = body.size() + size > kMaxBodyBytes;
                if (!too_large) body.append(data, size);
                return !too_large;
            });
            if (too_large) return refuse_and_close(res, 413, "Request body too large");
            if (!whole) return refuse_and_close(res, 400, "Unreadable request body");
        }
        handler(body, res);
    });
}

void BridgeFrontend::serve_asset(const httplib::Request& req, httplib::Response& res) const {
    const Asset* asset = find_asset(req.path == "/" ? "/index.html" : req.path);
    if (!asset) return refuse(res, 404, "Not found");
    auto content = decompress(*asset);
    if (!content) return refuse(res, 500, "Damaged asset");
    if (asset->mime_type.starts_with("text/html")) content = with_page_bridge(*content);
    res.set_content(std::move(*content), std::string(asset->mime_type));
}

void BridgeFrontend::serve_ipc(const std::string& body, httplib::Response& res) {
    auto call = read_call_message(body);
    if (!call) return refuse(res, 400, call.error().c_str());
    std::string command = call->command;
    Reply reply = on_main_thread(
        [app = app_, command, args = std::move(call->args)](Responder responder) mutable {
            app->invoke(command, std::move(args), std::move(responder));
        },
        command);
    res.set_content(reply_message(reply), "application/json");
}

void BridgeFrontend::serve_events(httplib::Response& res) {
    auto subscriber = std::make_shared<Subscriber>();
    subscriber->push(": connected\n\n");  // sends the headers at once
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return refuse(res, 503, "Shutting down");
        if (subscribers_.size() >= kMaxStreams) {
            subscribers_.front()->close();
            subscribers_.pop_front();
        }
        subscribers_.push_back(subscriber);
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [subscriber](size_t, httplib::DataSink& sink) {
            auto batch = subscriber->take(kPeerCheckInterval);
            if (!batch) return false;  // ends the connection too
            for (const auto& chunk : *batch) {
                if (!sink.write(chunk.data(), chunk.size())) return false;
            }
            // Looks at the socket itself, so a page that has gone frees its worker now, not at the next event.
            return sink.is_writable();
        },
        [this, subscriber](bool) {
            std::lock_guard lock(mutex_);
            subscribers_.remove(subscriber);
        });
}

void BridgeFrontend::serve_test_hook(const TestHook& hook, const std::string& body, httplib::Response& res) {
    nlohmann::json json;
    if (!body.empty()) {
        auto parsed = parse_json_limited(body);
        if (!parsed) return refuse(res, 400, "The body must be JSON");
        json = std::move(*parsed);
    }
    Reply reply = on_main_thread(
        [app = app_, hook, json = std::move(json)](Responder responder) {
            responder.answer(hook.handler(*app, json));
        },
        hook.path);
    if (!reply) {
        res.status = 400;
        return res.set_content(reply.error(), "text/plain; charset=utf-8");
    }
    res.set_content(*reply, "application/json");
}

Reply BridgeFrontend::on_main_thread(std::function<void(Responder)> job, std::string command) {
    std::future<Reply> answer;
    CallId id;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return reply_error("Dornavelt is shutting down");
        id = next_call_++;
        answer = pending_[id].get_future();
    }
    app_->post([app = app_, job = std::move(job), id, command = std::move(command)]() mutable {
        job(app->responder(id, std::move(command)));
    });
    return answer.get();
}

void BridgeFrontend::resolve(CallId id, const Reply& reply) {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    it->second.set_value(reply);
    pending_.erase(it);
}

void BridgeFrontend::emit(const Event& event) {
    std::string message = sse_message(event);
    std::lock_guard lock(mutex_);
    for (const auto& subscriber : subscribers_) subscriber->push(message);
}

Reply BridgeFrontend::window_call(std::string_view, const nlohmann::json&) {
    return "null";  // no window to change
}

Window* BridgeFrontend::find_window(std::string_view) { return nullptr; }

void BridgeFrontend::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
        for (auto& [id, pending] : pending_) pending.set_value(reply_error("Dornavelt is shutting down"));
        pending_.clear();
        for (const auto& subscriber : subscribers_) subscriber->close();
    }
    if (server_) server_->stop();
    if (listener_.joinable()) listener_.join();
}

}  // namespace dornavelt::framework
