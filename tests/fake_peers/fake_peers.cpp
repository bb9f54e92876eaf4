/*
 * Keeps the scripts and the request records behind one mutex and picks the answer to each request.
 * Server threads enter through handle(), which checks a signed route, records the request, and
 * takes the scripted answer or else the route's default. Test code may change scripts_ and read
 * records_ from its own threads meanwhile. One condition variable, changed_, wakes both held
 * requests and wait_for_requests(), so a change that may end either wait must notify it.
 */
#include "fake_peers.hpp"

#include <strings.h>

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "routes.hpp"
#include "server.hpp"

namespace dornavelt::fake {

namespace {

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

const std::string* RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (same_name(key, name)) return &value;
    }
    return nullptr;
}

FakePeers::FakePeers(Options options) : server_(std::make_unique<Server>(*this, options.control)) {
    if (options.port == 0) {
        port_ = server_->bind_to_any_port("127.0.0.1");
    } else if (server_->bind_to_port("127.0.0.1", options.port)) {
        port_ = options.port;
    }
    // A failed bind_to_port leaves port_ at 0, and bind_to_any_port gives a negative number on
    // failure.
    if (port_ <= 0) throw std::runtime_error("the fake peers cannot listen on 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() does nothing to a server that is not running yet, which would leave the thread in accept() for good.
    for (int waited = 0; !server_->is_running(); ++waited) {
        if (waited == 5000) throw std::runtime_error("the fake peers do not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

FakePeers::~FakePeers() {
    {
        std::lock_guard lock(mutex_);
        // A handler held in record_and_script() wakes on this and returns; otherwise join() would
        // wait forever, because the server finishes its running handlers before
        // listen_after_bind() returns.
        stopping_ = true;
    }
    changed_.notify_all();
    server_->stop();
    thread_.join();
}

std::string FakePeers::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakePeers::script(const std::string& path, PathScript script) {
    {
        std::lock_guard lock(mutex_);
        // A request held under the old script keeps its number and is judged by the new one:
        // number 2 gets `failure` if the new fail_nth is 2.
        scripts_[path] = ScriptState{std::move(script), 0};
    }
    changed_.notify_all();
}

void FakePeers::answer(const std::string& path, Answer answer) {
    PathScript script;
    script.answer = std::move(answer);
    this->script(path, std::move(script));
}

void FakePeers::release(const std::string& path) {
    {
        std::lock_guard lock(mutex_);
        if (auto it = scripts_.find(path); it != scripts_.end()) {
            it->second.script.hold = false;
            it->second.script.hold_nth.reset();
        }
    }
    changed_.notify_all();
}

void FakePeers::reset() {
    {
        std::lock_guard lock(mutex_);
        scripts_.clear();
        records_.clear();
    }
    changed_.notify_all();
}

std::vector<RecordedRequest> FakePeers::requests(std::string_view path) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedRequest> found;
    for (const auto& request : records_) {
        if (path.empty() || request.path == path) found.push_back(request);
    }
    return found;
}

bool FakePeers::wait_for_requests(std::string_view path, std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        std::size_t seen = 0;
        for (const auto& request : records_) seen += request.path == path ? 1 : 0;
        return seen >= count;
    });
}

Answer FakePeers::handle(RecordedRequest request) {
    const Route* route = find_route(request.method, request.path);
    if (route && route->check == Check::Signed) request.refusal = check_signed(request);
    if (auto scripted = record_and_script(request)) return *scripted;
    if (route) return route->default_answer(request);
    return json_answer(404, R"({"error":"not found"})");
}

std::optional<Answer> FakePeers::record_and_script(const RecordedRequest& request) {
    std::unique_lock lock(mutex_);
    records_.push_back(request);
    // Notified before any hold, so wait_for_requests() can see a request that is still held.
    changed_.notify_all();
    // Refused requests leave before the count, so they use up no fail_nth or hold_nth number.
    if (request.refusal) return json_answer(401, nlohmann::json{{"error", *request.refusal}}.dump());

    auto it = scripts_.find(request.path);
    if (it == scripts_.end()) return std::nullopt;
    const std::size_t number = ++it->second.seen;
    changed_.wait(lock, [&] {
        // The wait gives up the lock, and reset() may erase the entry meanwhile, so the old
        // iterator cannot be used again.
        it = scripts_.find(request.path);
        return stopping_ || it == scripts_.end() ||
               (!it->second.script.hold && it->second.script.hold_nth != number);
    });
    if (it == scripts_.end()) return std::nullopt;  // reset while held
    const PathScript& script = it->second.script;
    // An empty fail_nth equals no number, so it never matches; an empty hold_nth above works the
    // same way.
    if (script.fail_nth == number) return script.failure;
    return script.answer;
}

}  // namespace dornavelt::fake
