#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <latch>
#include <stdexcept>
#include <thread>

#include "framework/app.hpp"
#include "framework/event.hpp"
#include "util/poison_mutex.hpp"
#include "test_frontend.hpp"

namespace dornavelt::framework {
namespace {

using testing::RunningApp;
using testing::TestFrontend;
using Kind = TestFrontend::Delivery::Kind;

struct Counter {
    int value = 0;
};

TEST(FrameworkCalls, InlineCommandsRunOneAtATimeOnTheMainThread) {
    std::atomic<int> active{0};
    std::atomic<int> most{0};
    std::atomic<int> runs{0};
    std::thread::id main_thread;
    std::atomic<bool> off_main{false};
    Builder builder;
    builder.invoke_handler([&](App&, Invocation& call) {
        if (call.command != "inline") return false;
        if (main_thread == std::thread::id()) main_thread = std::this_thread::get_id();
        if (std::this_thread::get_id() != main_thread) off_main = true;
        int now = ++active;
        most = std::max(most.load(), now);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ++runs;
        --active;
        call.responder.answer("null");
        return true;
    });
    TestFrontend frontend;
    RunningApp running(builder, frontend, [&] { frontend.wait_started(); });

    std::vector<std::thread> pages;
    for (int t = 0; t < 4; ++t) {
        pages.emplace_back([&] {
            std::vector<std::future<Reply>> answers;
            for (int i = 0; i < 10; ++i) answers.push_back(frontend.call("inline"));
            for (auto& a : answers) EXPECT_EQ(a.get(), Reply("null"));
        });
    }
    for (auto& p : pages) p.join();
    EXPECT_EQ(runs, 40);
    EXPECT_EQ(most, 1);
    EXPECT_FALSE(off_main);
}

TEST(FrameworkCalls, SlowTaskDoesNotHoldUpInlineCommands) {
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::atomic<bool> task_done{false};
    Builder builder;
    builder.invoke_handler([&](App& app, Invocation& call) {
        if (call.command == "slow") {
            app.spawn([responder = call.responder, opened, &task_done] {
                opened.wait();  // released only once the inline call below has been answered
                task_done = true;
                responder.answer("\"slow\"");
            });
            return true;
        }
        if (call.command == "quick") return call.responder.answer("\"quick\""), true;
        return false;
    });
    TestFrontend frontend;
    RunningApp running(builder, frontend, [&] { frontend.wait_started(); });

    auto slow = frontend.call("slow");
    auto slow_too = frontend.call("slow");
    EXPECT_EQ(frontend.call_now("quick"), Reply("\"quick\""));
    EXPECT_FALSE(task_done);
    gate.set_value();
    EXPECT_EQ(slow.get(), Reply("\"slow\""));
    EXPECT_EQ(slow_too.get(), Reply("\"slow\""));
}

TEST(FrameworkCalls, EveryCallIsAnsweredExactlyOnce) {
    Builder builder;
    std::atomic<bool> second_taken{true};
    builder.invoke_handler([&](App& app, Invocation& call) {
        if (call.command == "twice") {
            call.responder.answer("1");
            second_taken = call.responder.answer("2");
        } else if (call.command == "never") {
            // The responder goes away unanswered.
        } else if (call.command == "throws") {
            throw std::runtime_error("boom");
        } else if (call.command == "task_throws") {
            app.spawn([responder = call.responder] { throw std::runtime_error("task boom"); });
        } else {
            return false;
        }
        return true;
    });
    TestFrontend frontend;
    RunningApp running(builder, frontend, [&] { frontend.wait_started(); });

    const std::pair<const char*, Reply> cases[] = {
        {"twice", Reply("1")},
        {"never", reply_error("command never ended without an answer")},
        {"throws", reply_error("command throws failed: boom")},
        {"task_throws", reply_error("command task_throws ended without an answer")},
        {"List_targets", reply_error("command List_targets not found")},
        {"plugin:window|inner_size", reply_error("plugin:window|inner_size not allowed on window main")},
    };
    for (const auto& [command, expected] : cases) EXPECT_EQ(frontend.call_now(command), expected) << command;
    EXPECT_FALSE(second_taken);

    running.stop();
    std::map<CallId, int> answers;
    for (const auto& d : frontend.log()) {
        if (d.kind == Kind::Reply) ++answers[d.id];
    }
    EXPECT_EQ(answers.size(), std::size(cases));
    for (const auto& [id, count] : answers) EXPECT_EQ(count, 1) << id;
}

TEST(FrameworkCalls, GrantedWindowCallsReachTheFrontEnd) {
    Builder builder;
    TestFrontend frontend;
    RunningApp running(builder, frontend, [&] { frontend.wait_started(); });
    for (const char* verb : {"start_dragging", "internal_toggle_maximize", "set_decorations", "set_title_bar_style"}) {
        EXPECT_EQ(frontend.call_now(std::string("plugin:window|") + verb), Reply("null"));
    }
    EXPECT_EQ(frontend.call_now("plugin:window|set_size"), reply_error("plugin:window|set_size not allowed on window main"));
    EXPECT_EQ(frontend.window_calls(), (std::vector<std::string>{"start_dragging", "internal_toggle_maximize",
                                                                 "set_decorations", "set_title_bar_style"}));
}

TEST(FrameworkCalls, DispatchRunsOnTheMainThreadAtOnceThereOrQueuedFromElsewhere) {
    std::thread::id main_thread;
    std::vector<std::string> order;  // touched on the main thread only
    std::promise<std::thread::id> from_worker;
    Builder builder;
    builder.invoke_handler([&](App& app, Invocation& call) {
        main_thread = std::this_thread::get_id();
        app.dispatch([&] { order.push_back("inline job"); });
        order.push_back("after dispatch");
        std::thread([&app, &from_worker] {
            app.dispatch([&from_worker] { from_worker.set_value(std::this_thread::get_id()); });
        }).join();
        order.push_back("worker done");
        call.responder.answer("null");
        return true;
    });
    TestFrontend frontend;
    RunningApp running(builder, frontend, [&] { frontend.wait_started(); });
    EXPECT_EQ(frontend.call_now("go"), Reply("null"));
    EXPECT_EQ(from_worker.get_future().get(), main_thread);
    EXPECT_EQ(order, (std::vector<std::string>{"inline job", "after dispatch", "worker done"}));
}

TEST(FrameworkExecutor, QuitFromAnotherThreadEndsALoopThatIsOnlyStarting) {
    // The quit may land between run()'s own check and the loop's start; a lost quit would hang here.
    for (int i = 0; i < 1000; ++i) {
        MainExecutor executor;
        std::thread loop([&] { EXPECT_EQ(executor.run(), 4); });
        executor.quit(4);
        loop.join();
    }
}

TEST(FrameworkEvents, NameRule) {
    for (const char* name : {"skill-summary-job-progress", "dornavelt://deployment-changed", "a_b:c/d-9"}) {
        EXPECT_TRUE(is_valid_event_name(name)) << name;
    }
    for (const char* name : {"", "a b", "a.b", "caf\xc3\xa9", "a\n", "x?"}) EXPECT_FALSE(is_valid_event_name(name)) << name;
}

TEST(FrameworkEvents, EventsKeepTheirOrderAndNeverWaitForThePage) {
    Builder builder;
    builder.invoke_handler([&](App& app, Invocation& call) {
        if (call.command != "burst") return false;
        // The main thread is busy with this command, so nothing can be delivered until it returns.
        for (int i = 0; i < 500; ++i) EXPECT_TRUE(app.emit_json("tick", std::to_string(i)));
        EXPECT_FALSE(app.emit_json("bad name", "0"));
        app.spawn([&app, responder = call.responder] {
            for (int i = 500; i < 1000; ++i) EXPECT_TRUE(app.emit_json("tick", std::to_string(i)));
            responder.answer("null");
        });
        return true;
    });
    TestFrontend frontend;
    RunningApp running(builder, frontend, [&] { frontend.wait_started(); });
    EXPECT_EQ(frontend.call_now("burst"), Reply("null"));

    std::vector<int> seen;
    bool reply_after_all = false;
    for (const auto& d : frontend.log()) {
        if (d.kind == Kind::Event) {
            EXPECT_EQ(d.event.name, "tick");
            seen.push_back(std::stoi(d.event.payload_json));
        } else {
            reply_after_all = seen.size() == 1000;
        }
    }
    ASSERT_EQ(seen.size(), 1000u);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(seen[i], i);
    EXPECT_TRUE(reply_after_all);
}

TEST(FrameworkState, ManagedStateIsKeyedByType) {
    Builder builder;
    EXPECT_TRUE(builder.manage(std::make_shared<Counter>(Counter{7})));
    EXPECT_FALSE(builder.manage(std::make_shared<Counter>(Counter{8})));
    TestFrontend frontend;
    RunningApp running(builder, frontend, [&] { frontend.wait_started(); });
    AppHandle& handle = frontend.app();
    ASSERT_NE(handle.try_state<Counter>(), nullptr);
    EXPECT_EQ(handle.try_state<Counter>()->value, 7);
    EXPECT_EQ(handle.try_state<std::string>(), nullptr);
}

TEST(FrameworkHooks, SetupFailureStopsTheRun) {
    Builder builder;
    builder.setup([](App&) -> std::expected<void, std::string> { return std::unexpected("no tray"); });
    TestFrontend frontend;
    auto result = builder.run(frontend);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, RunError::Kind::Setup);
    EXPECT_EQ(result.error().message, "no tray");
}

TEST(FrameworkHooks, SetupRunsBeforeAnyCallAndExitEndsTheLoop) {
    Builder builder;
    std::vector<std::string> order;
    builder.setup([&](App&) -> std::expected<void, std::string> {
        order.push_back("setup");
        return {};
    });
    builder.invoke_handler([&](App& app, Invocation& call) {
        order.push_back(call.command);
        call.responder.answer("null");
        app.exit(3);
        return true;
    });
    TestFrontend frontend;
    std::thread page([&] {
        frontend.wait_started();
        frontend.call("first");
    });
    auto result = builder.run(frontend);
    page.join();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 3);
    EXPECT_EQ(order, (std::vector<std::string>{"setup", "first"}));
}

TEST(FrameworkHooks, TermAndIntEndTheLoopAsAQuitDoes) {
    for (int signal : {SIGTERM, SIGINT}) {
        Builder builder;
        builder.setup([&](App&) -> std::expected<void, std::string> {
            raise(signal);  // before the loop runs: it must still end it, not the process
            return {};
        });
        TestFrontend frontend;
        auto result = builder.run(frontend);
        ASSERT_TRUE(result) << signal;
        EXPECT_EQ(*result, 0);
        raise(signal);  // the loop is over, the builder still here: the caller's clean-up goes on
    }
}

TEST(PoisonMutex, HolderLeavingByExceptionPoisonsForGood) {
    PoisonMutex<Counter> mutex;
    {
        auto guard = mutex.lock();
        ASSERT_TRUE(guard);
        (*guard)->value = 1;
    }
    EXPECT_FALSE(mutex.is_poisoned());
    try {
        auto guard = mutex.lock();
        (*guard)->value = 2;
        throw std::runtime_error("holder fails");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(mutex.is_poisoned());
    // Each attempt takes the lock and lets it go again, so neither this thread nor another one blocks.
    EXPECT_FALSE(mutex.lock());
    std::thread other([&] { EXPECT_FALSE(mutex.lock()); });
    other.join();
}

TEST(PoisonMutex, ExceptionCaughtInsideTheHolderDoesNotPoison) {
    PoisonMutex<Counter> mutex;
    {
        auto guard = mutex.lock();
        try {
            throw std::runtime_error("handled");
        } catch (const std::runtime_error&) {
        }
    }
    // A guard taken while another exception is already in flight (in a destructor during unwinding) counts only new ones.
    struct LocksInDestructor {
        PoisonMutex<Counter>& m;
        ~LocksInDestructor() { auto guard = m.lock(); }
    };
    try {
        LocksInDestructor l{mutex};
        throw std::runtime_error("outer");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(mutex.is_poisoned());
    EXPECT_TRUE(mutex.lock());
}

}  // namespace
}  // namespace dornavelt::framework
