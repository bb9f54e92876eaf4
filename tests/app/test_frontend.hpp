/*
 * Lets a test act as the page and run the application on a second thread. A call gets a fresh id
 * and a promise in pending_, then is posted to the app; resolve() finds the promise by that id and
 * wakes the caller. One mutex guards the ids, the pending promises and both records. app_ is set
 * by start(), so a test has to wait for the start before it calls anything.
 */
#pragma once

// An in-memory front end for driving the framework from a test: calls go in from any thread, answers and events are
// recorded in the order the main thread delivered them.

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/app.hpp"

namespace dornavelt::framework::testing {

class TestFrontend final : public Frontend {
public:
    struct Delivery {
        enum class Kind { Reply, Event } kind;
        CallId id = 0;
        Reply reply;
        Event event;
    };

    std::expected<void, std::string> start(App& app) override {
        app_ = &app;
        started_.set_value();
        return {};
    }

    void emit(const Event& event) override {
        std::lock_guard lock(mutex_);
        log_.push_back({Delivery::Kind::Event, 0, Reply(), event});
    }

    void resolve(CallId id, Reply reply) override {
        std::lock_guard lock(mutex_);
        // Logged and answered under one lock, so a test woken by its future finds the reply in
        // log(). An id with no pending promise is logged and nothing more.
        log_.push_back({Delivery::Kind::Reply, id, reply, {}});
        auto it = pending_.find(id);
        if (it != pending_.end()) {
            it->second.set_value(reply);
            pending_.erase(it);
        }
    }

    Reply window_call(std::string_view verb, const nlohmann::json&) override {
        std::lock_guard lock(mutex_);
        window_calls_.emplace_back(verb);
        return "null";
    }

    Window* find_window(std::string_view) override { return nullptr; }

    void stop() override {
        // A promise can be set just once and throws the second time; the exchange lets repeated
        // stops through.
        if (!stopped_flag_.exchange(true)) stopped_.set_value();
    }

    void wait_started() { started_future_.wait(); }
    bool stopped() const { return stopped_flag_; }
    void wait_stopped() { stopped_future_.wait(); }

    // Starts a call as a page would; the future holds its answer.
    std::future<Reply> call(std::string command, nlohmann::json args = nlohmann::json::object()) {
        std::future<Reply> answer;
        CallId id;
        {
            // The promise is stored before the post, so the answer can't arrive ahead of it. The
            // lock ends first because resolve() takes the same mutex.
            std::lock_guard lock(mutex_);
            id = next_++;
            answer = pending_[id].get_future();
        }
        app_->post([this, id, command = std::move(command), args = std::move(args)]() mutable {
            app_->invoke(command, std::move(args), app_->responder(id, command));
        });
        return answer;
    }

    Reply call_now(std::string command, nlohmann::json args = nlohmann::json::object()) {
        // Blocks until the answer comes, so it must not run on the main thread, which has to
        // execute the posted call.
        return call(std::move(command), std::move(args)).get();
    }

    std::vector<Delivery> log() {
        std::lock_guard lock(mutex_);
        return log_;
    }

    std::vector<std::string> window_calls() {
        std::lock_guard lock(mutex_);
        return window_calls_;
    }

    App& app() { return *app_; }

private:
    App* app_ = nullptr;
    std::promise<void> started_;
    std::shared_future<void> started_future_ = started_.get_future().share();
    std::atomic<bool> stopped_flag_{false};
    std::promise<void> stopped_;
    std::shared_future<void> stopped_future_ = stopped_.get_future().share();
    std::mutex mutex_;
    CallId next_ = 1;
    std::map<CallId, std::promise<Reply>> pending_;
    std::vector<Delivery> log_;
    std::vector<std::string> window_calls_;
};

// Runs a builder's application on its own main thread for the length of a test.
class RunningApp {
public:
    // Members are built in declaration order, so the thread starts before builder_ is set; the
    // lambda therefore captures the parameter. result_ comes before thread_ and already exists
    // when the thread writes it.
    RunningApp(Builder& builder, Frontend& frontend, std::function<void()> wait_started)
        : thread_([&builder, &frontend, this] { result_ = builder.run(frontend); }), builder_(builder) {
        wait_started();
    }
    ~RunningApp() { stop(); }

    void stop() {
        // After an explicit stop() the thread is no longer joinable, and the destructor's call
        // does nothing.
        if (!thread_.joinable()) return;
        builder_.app()->exit(0);
        thread_.join();
    }

    // Read it after stop(): the join is what makes the other thread's write visible.
    const std::expected<int, RunError>& result() const { return result_; }

private:
    std::expected<int, RunError> result_ = 0;
    std::thread thread_;
    Builder& builder_;
};

}  // namespace dornavelt::framework::testing
