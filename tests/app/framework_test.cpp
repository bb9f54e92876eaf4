/*
 * Drives the app framework through a test front end that plays the page: it sends calls, collects
 * replies and events, and keeps a log of deliveries. Each framework test fills a Builder with a
 * handler or set-up step, then runs it either beside the test through RunningApp or on the test's
 * own thread through run(), with a helper thread acting as the page where calls are needed.
 * Ordering is forced with promises and joins rather than sleeps, so a broken guarantee tends to
 * show as a hang or a failed expectation. The executor, the event name rule and the poisoning
 * mutex are tested directly, without an app.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <set>
#include <stdexcept>
#include <stop_token>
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

// Serves both as state managed by type and as the value guarded by PoisonMutex, so a plain mutable
// number is enough.
struct Counter {
    int value = 0;
};

// A gate holds the first job until all 40 calls are queued. Then three things are checked: no two
// jobs overlapped, one thread ran them all, and each page's calls kept their order.
TEST(FrameworkCalls, SerialWorkRunsOneAtATimeInArrivalOrderOffTheMainThread) {
    constexpr int kPages = 4;
    constexpr int kCalls = 10;
    std::thread::id main_thread;
    std::atomic<int> handed{0};
    std::promise<void> all_handed;
    std::shared_future<void> queued = all_handed.get_future().share();
    std::atomic<int> active{0};
    std::atomic<int> most{0};
    std::mutex mutex;
    std::vector<std::pair<int, int>> ran;  // (page, call) in the order the jobs ran
    std::set<std::thread::id> threads;
    Builder builder;
    builder.setup([&](App&) -> std::expected<void, std::string> {
        main_thread = std::this_thread::get_id();  // set-up runs on the thread that then runs the loop
        return {};
    });
    builder.invoke_handler([&](App& app, Invocation& call) {
        if (call.command != "inline") return false;
        // The page, call number and responder are copied into the job because it outlives this
        // handler call; the other captures are test locals that stay in place until the loop has
        // been stopped.
        app.run_serial([&, page = call.args["page"].get<int>(), n = call.args["n"].get<int>(),
                        responder = call.responder] {
            most = std::max(most.load(), ++active);
            // The first job holds the worker until every call is queued behind it, so a second worker would show.
            queued.wait();
            {
                std::lock_guard lock(mutex);
                // The lock keeps the two containers sound even if several workers were to run jobs
                // at once, which is the very failure the test looks for.
                ran.emplace_back(page, n);
                threads.insert(std::this_thread::get_id());
            }
            --active;
            // The number is unique per call and shows its origin: page 2, call 7 answers 27, so
            // the 40 answers cover 0 to 39.
            responder.answer(std::to_string(page * kCalls + n));
        });
        // Counted after run_serial has taken the job, so reaching 40 means all of them are queued.
        // The increment yields 40 once only, which matters because a promise throws when it is set
        // a second time.
        if (++handed == kPages * kCalls) all_handed.set_value();
        return true;
    });
    TestFrontend frontend;
    // Declared after the builder, the front end and everything the handlers capture, so it is
    // destroyed before them, even when an ASSERT returns early.
    RunningApp running(builder, frontend, [&] { frontend.wait_started(); });

    std::vector<std::thread> pages;
    for (int page = 0; page < kPages; ++page) {
        pages.emplace_back([&, page] {
            std::vector<std::future<Reply>> answers;
            // All ten calls go out before the first answer is awaited. Waiting after each call
            // would leave at most four queued, the gate would stay shut and the test would hang.
            for (int n = 0; n < kCalls; ++n) answers.push_back(frontend.call("inline", {{"page", page}, {"n", n}}));
            for (int n = 0; n < kCalls; ++n) EXPECT_EQ(answers[n].get(), Reply(std::to_string(page * kCalls + n)));
        });
    }
    for (auto& p : pages) p.join();
    // The app is stopped first, because the records are read below without the lock.
    running.stop();

    EXPECT_EQ(most, 1);
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), main_thread);
    ASSERT_EQ(ran.size(), std::size_t{kPages * kCalls});
    // Pages may interleave freely, so only the order within a page is checked: next[page] is the
    // call number expected from that page, starting at 0.
    std::vector<int> next(kPages, 0);
    for (auto [page, n] : ran) EXPECT_EQ(n, next[page]++) << "page " << page;
    // Answers reach the page in the order the jobs ran.
    std::vector<std::string> answered;
    // An error reply contributes its text, so it would show up as a mismatch in the comparison
    // below.
    for (const auto& d : frontend.log()) answered.push_back(d.reply.value_or(d.reply.error()));
    std::vector<std::string> in_run_order;
    for (auto [page, n] : ran) in_run_order.push_back(std::to_string(page * kCalls + n));
    EXPECT_EQ(answered, in_run_order);
}

TEST(FrameworkCalls, MainLoopGoesOnWhileSerialWorkRuns) {
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    Builder builder;
    builder.invoke_handler([&](App& app, Invocation& call) {
        if (call.command != "long") return false;
        // The shared future is captured by value, so the job has its own handle on the gate.
        app.run_serial([opened, responder = call.responder] {
            opened.wait();
            responder.answer("\"long\"");
        });
        return true;
    });
    TestFrontend frontend;
    RunningApp running(builder, frontend, [&] { frontend.wait_started(); });

    auto held = frontend.call("long");
    // Window calls, events and posted jobs are the main loop's own: all answered while the serial job is held.
    EXPECT_EQ(frontend.call_now("plugin:window|set_title_bar_style"), Reply("null"));
    EXPECT_EQ(frontend.call_now("plugin:event|emit", {{"event", "tick"}}), Reply("null"));
    std::promise<void> posted;
    frontend.app().post([&posted] { posted.set_value(); });
    posted.get_future().wait();
    // A zero wait only polls; timeout means that the serial job has still not answered, so the
    // three steps above cannot have waited for it.
    EXPECT_EQ(held.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    gate.set_value();
    EXPECT_EQ(held.get(), Reply("\"long\""));
}

TEST(FrameworkCalls, RunEndsOnlyOnceQueuedSerialWorkHasRun) {
    TestFrontend frontend;
    std::atomic<bool> done{false};
    Builder builder;
    builder.invoke_handler([&](App& app, Invocation& call) {
        // The job ends the loop from within and then outlives it. If run() returned without
        // waiting for the worker, done could still be false when it is checked, and the job would
        // be using locals that are going away.
        app.run_serial([&app, &frontend, &done, responder = call.responder] {
            app.exit(0);
            frontend.wait_stopped();  // the loop is over and the window gone: the work still goes on to its end
            done = true;
            responder.answer("null");
        });
        return true;
    });
    // run() occupies the test's thread until the loop ends, so the call has to come from another
    // one.
    std::thread page([&] {
        frontend.wait_started();
        frontend.call("quit_midway");
    });
    auto result = builder.run(frontend);
    page.join();
    ASSERT_TRUE(result);
    EXPECT_TRUE(done);
}

// The page has gone, so what a task answers then is dropped; the task itself is told to stop and joined. It is told
// before the front end stops, so that what hears the stop does not wait for the front end to go.
TEST(FrameworkCalls, RunEndsOnlyOnceRunningTasksHaveStopped) {
    std::promise<void> started;
    std::atomic<bool> stopped{false};
    Builder builder;
    TestFrontend frontend;
    bool told_while_front_end_ran = false;
    // A stop callback runs inside the stop request itself, so the front end's state is sampled at
    // that very moment. The flag starts false, which means a stop that is never requested fails
    // the test too.
    std::stop_callback told(builder.stop_token(), [&] { told_while_front_end_ran = !frontend.stopped(); });
    builder.invoke_handler([&](App& app, Invocation& call) {
        app.spawn([&, stop = app.stop_token(), responder = call.responder] {
            started.set_value();
            std::mutex mutex;
            std::condition_variable_any never;
            std::unique_lock lock(mutex);
            // The predicate is never true and nobody notifies, so only the stop token can end this
            // wait. A run that joined its tasks without requesting the stop would hang here.
            never.wait(lock, stop, [] { return false; });
            stopped = true;
            responder.answer("null");
        });
        return true;
    });
    std::thread page([&] {
        frontend.wait_started();
        auto answer = frontend.call("waits_for_the_stop");
        // Waits until the task is really running; otherwise the exit could come first and the test
        // would not cover a task in progress.
        started.get_future().wait();
        frontend.app().exit(0);
    });
    auto result = builder.run(frontend);
    page.join();
    ASSERT_TRUE(result);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(told_while_front_end_ran);
}

TEST(FrameworkCalls, SlowTaskDoesNotHoldUpInlineCommands) {
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::atomic<bool> task_done{false};
    Builder builder;
    builder.invoke_handler([&](App& app, Invocation& call) {
        if (call.command == "slow") {
            // The responder is copied into the task, so the call stays open after the handler has
            // returned and is answered from there.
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
    // A second blocked task shows that the quick call does not depend on just one task being held.
    auto slow_too = frontend.call("slow");
    EXPECT_EQ(frontend.call_now("quick"), Reply("\"quick\""));
    // Cannot race: the gate is still shut, so neither task can have got past its wait.
    EXPECT_FALSE(task_done);
    gate.set_value();
    EXPECT_EQ(slow.get(), Reply("\"slow\""));
    EXPECT_EQ(slow_too.get(), Reply("\"slow\""));
}

TEST(FrameworkCalls, EveryCallIsAnsweredExactlyOnce) {
    Builder builder;
    // Starts as true so that the check below fails unless the second answer was really tried and
    // refused.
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
            // The exception text does not reach the page. The task dies with its responder
            // unanswered, so the reply has the same wording as for a responder that is simply
            // dropped, unlike a throw in the handler itself, whose text is passed on.
            app.spawn([responder = call.responder] { throw std::runtime_error("task boom"); });
        } else {
            // Returning false disowns the command, and the framework then answers "not found"
            // itself.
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

    // Stopping before the log is read lets a surplus reply be counted too. One distinct id per
    // case and a count of 1 for each rule out both lost and doubled answers.
    running.stop();
    std::map<CallId, int> answers;
    for (const auto& d : frontend.log()) {
        if (d.kind == Kind::Reply) ++answers[d.id];
    }
    EXPECT_EQ(answers.size(), std::size(cases));
    for (const auto& [id, count] : answers) EXPECT_EQ(count, 1) << id;
}

// No handler is set, so the framework settles these calls alone. The front end sees just the verb
// after the bar, and the refused set_size must leave no trace in its list.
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
        // Already on the main thread, so the job runs before dispatch returns; if it were queued,
        // "after dispatch" would come first in the list.
        app.dispatch([&] { order.push_back("inline job"); });
        order.push_back("after dispatch");
        // The handler holds the main thread while it joins this worker. The worker's dispatch must
        // therefore queue the job and return; waiting for it to run would deadlock.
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
        // A fresh executor each round, because the race exists only once per start. The quit may
        // also come before run() is entered, and its code 4 must still be what run() returns.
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
    // Refused are the empty name, a space, a dot, the two UTF-8 bytes of an accented letter, a
    // line break and a question mark. Letters, digits, hyphen, underscore, colon and slash pass
    // above.
    for (const char* name : {"", "a b", "a.b", "caf\xc3\xa9", "a\n", "x?"}) EXPECT_FALSE(is_valid_event_name(name)) << name;
}

TEST(FrameworkEvents, EventsKeepTheirOrderAndNeverWaitForThePage) {
    Builder builder;
    builder.invoke_handler([&](App& app, Invocation& call) {
        if (call.command != "burst") return false;
        // The main thread is busy with this command, so nothing can be delivered until it returns.
        for (int i = 0; i < 500; ++i) EXPECT_TRUE(app.emit_json("tick", std::to_string(i)));
        EXPECT_FALSE(app.emit_json("bad name", "0"));
        // Spawned only after the first 500 events were emitted, so the whole sequence 0 to 999 has
        // one defined order although two threads produce it.
        app.spawn([&app, responder = call.responder] {
            for (int i = 500; i < 1000; ++i) EXPECT_TRUE(app.emit_json("tick", std::to_string(i)));
            // Answered after the last event, so the reply must also come last in the log: events
            // and replies keep one common order.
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
            // Only one call is made, so this is set once, and it is true only if all 1000 events
            // were logged before the reply.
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
    // A second value of the same type is refused and the first one stays, hence the 7 read back
    // below. A type that was never managed gives null.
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
    // The error string must come back unchanged in the run error, marked as a set-up failure. No
    // page thread is needed, since run() has to return without any call being made.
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
        // The list needs no lock: set-up and the handler both run on the thread that called run(),
        // which reads it afterwards.
        order.push_back("setup");
        return {};
    });
    builder.invoke_handler([&](App& app, Invocation& call) {
        order.push_back(call.command);
        call.responder.answer("null");
        // The code given here is what run() returns. The answer is sent first, while the loop is
        // still going.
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
    // The second round also shows that signals are caught again after the first builder has gone.
    for (int signal : {SIGTERM, SIGINT}) {
        Builder builder;
        builder.setup([&](App&) -> std::expected<void, std::string> {
            // raise() returns only after the signal has been handled, so the request to quit is
            // already there when the loop starts and must not be lost.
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
        // The inner scope releases the guard in the normal way, which must leave the mutex usable.
        auto guard = mutex.lock();
        ASSERT_TRUE(guard);
        (*guard)->value = 1;
    }
    EXPECT_FALSE(mutex.is_poisoned());
    try {
        // Unwinding destroys this guard before the catch block is entered, so the mutex is already
        // poisoned once the exception has been swallowed.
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
        // The guard outlives the inner catch, so no exception is in flight when it is released.
        auto guard = mutex.lock();
        try {
            throw std::runtime_error("handled");
        } catch (const std::runtime_error&) {
        }
    }
    // A guard taken while another exception is already in flight (in a destructor during unwinding) counts only new ones.
    struct LocksInDestructor {
        PoisonMutex<Counter>& m;
        // Runs during the unwinding of "outer": one exception is in flight when the lock is taken
        // and still one when it is released. The count has not grown, so the holder did not fail;
        // merely asking whether an exception is in flight would poison here.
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
