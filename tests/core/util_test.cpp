#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

#include "util/clock.hpp"
#include "util/double_format.hpp"
#include "util/executor.hpp"
#include "util/shared_texts.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"

namespace dornavelt {
namespace {

// What `use` waits for is done and visible when the wait returns, each call is made once, and `use` may take the
// results in order however the threads finish them.
TEST(Parallel, UseSeesEachResultOnceItsWorkHasReturned) {
    Executor executor;
    for (const size_t count : {size_t{0}, size_t{1}, size_t{2000}}) {
        std::vector<size_t> results(count, 0);
        std::vector<std::atomic<int>> calls(count);
        std::vector<size_t> seen;
        executor.parallel_helpers().run_alongside(
            count,
            [&](size_t i) {
                ++calls[i];
                results[i] = i * i + 1;
            },
            [&](const WaitForWork& wait_for) {
                for (size_t i = 0; i < count; ++i) {
                    wait_for(i);
                    seen.push_back(results[i]);
                }
            });
        ASSERT_EQ(seen.size(), count);
        for (size_t i = 0; i < count; ++i) {
            EXPECT_EQ(seen[i], i * i + 1);
            EXPECT_EQ(calls[i].load(), 1);
        }
    }
}

// A failing call is thrown on the caller, whichever thread made it; calls made from inside a call finish even while
// every helper is busy with the outer ones.
TEST(Parallel, FailureReachesTheCallerAndInnerCallsFinish) {
    Executor executor;
    ParallelHelpers& helpers = executor.parallel_helpers();
    EXPECT_THROW(
        helpers.run_in_parallel(1000, [](size_t i) { if (i % 100 == 99) throw std::runtime_error("a call failed"); }),
        std::runtime_error);

    std::vector<std::atomic<int>> inner(64 * 64);
    helpers.run_in_parallel(64, [&](size_t outer) {
        helpers.run_in_parallel(64, [&](size_t i) { ++inner[outer * 64 + i]; });
    });
    for (const auto& calls : inner) EXPECT_EQ(calls.load(), 1);

    EXPECT_THROW(helpers.run_alongside(
                     4, [](size_t i) { if (i == 2) throw std::runtime_error("call 2 failed"); },
                     [](const WaitForWork& wait_for) {
                         for (size_t i = 0; i < 4; ++i) wait_for(i);
                     }),
                 std::runtime_error);
}

// A caller waiting for a call a helper is making is never idle while calls are left: here every helper's call holds
// until the caller has made one, which it can only do by taking calls while it waits.
TEST(Parallel, AWaitingCallerMakesTheCallsLeft) {
    const auto caller = std::this_thread::get_id();
    std::mutex mutex;
    std::condition_variable made;
    bool caller_made_one = false;
    bool held_past_bound = false;
    Executor executor;
    executor.parallel_helpers().run_alongside(
        64,
        [&](size_t) {
            std::unique_lock lock(mutex);
            if (std::this_thread::get_id() == caller) {
                caller_made_one = true;
                made.notify_all();
            } else if (!made.wait_for(lock, std::chrono::seconds(60), [&] { return caller_made_one; })) {
                held_past_bound = true;
            }
        },
        [&](const WaitForWork& wait_for) { wait_for(0); });
    EXPECT_TRUE(caller_made_one);
    EXPECT_FALSE(held_past_bound);
}

TEST(DoubleFormat, LaysOutShortestDigits) {
    const std::pair<double, const char*> cases[] = {
        {1.0, "1.0"},       {1.5, "1.5"},     {0.00001, "0.00001"}, {1e-7, "1e-7"},
        {1e16, "1e16"},     {1e15, "1000000000000000.0"},          {1.8446744073709552e19, "1.8446744073709552e19"},
        {-0.0, "0.0"},      {0.0, "0.0"},     {-2.25, "-2.25"},     {0.1, "0.1"},
        {123456.789, "123456.789"},            {0.000123, "0.000123"}, {1.23e-5, "0.0000123"},
        {1.23e-6, "1.23e-6"}, {NAN, "null"},  {INFINITY, "null"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(format_double(value), expected) << value;
}

TEST(Clock, Rfc3339FractionOnlyWhenNotZero) {
    EXPECT_EQ(format_rfc3339(0, 0), "1970-01-01T00:00:00+00:00");
    EXPECT_EQ(format_rfc3339(1700000000, 120000000), "2023-11-14T22:13:20.120+00:00");
    EXPECT_EQ(format_rfc3339(1700000000, 123456000), "2023-11-14T22:13:20.123456+00:00");
    EXPECT_EQ(format_rfc3339(1700000000, 123456789), "2023-11-14T22:13:20.123456789+00:00");
    const std::regex shape(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00)");
    EXPECT_TRUE(std::regex_match(now_rfc3339(), shape));
    const int64_t ms = unix_millis_now();
    EXPECT_NEAR(static_cast<double>(ms / 1000), static_cast<double>(unix_seconds_now()), 2.0);
}

TEST(SharedTexts, OneCopyOfEachTextThatStaysWhereItIs) {
    SharedTexts texts;
    const std::string big(200 * 1024, 'b');  // larger than a block
    const std::vector<std::string> samples = {"alpha", std::string("nul\0inside", 10), big, "alph"};
    std::vector<SharedTexts::Kept> first;
    for (const std::string& text : samples) first.push_back(texts.keep(text));
    for (int i = 0; i < 100'000; ++i) texts.keep("text " + std::to_string(i));  // grows the table and the blocks
    for (size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(first[i].view(), samples[i]);
        EXPECT_EQ(texts.keep(std::string(samples[i])).view().data(), first[i].view().data());
    }
    EXPECT_EQ(texts.keep("text 99999").view(), "text 99999");
    EXPECT_EQ(texts.keep("").view(), "");
    EXPECT_EQ(SharedTexts::Kept().view(), "");
}

TEST(Uuid, IsVersion4LowerCaseAndUnique) {
    const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    const std::string a = new_uuid_v4(), b = new_uuid_v4();
    EXPECT_TRUE(std::regex_match(a, shape)) << a;
    EXPECT_NE(a, b);
}

TEST(Utf8, LossyReplacesEachMaximalSubpart) {
    const std::pair<std::string, std::string> cases[] = {
        {"abc", "abc"},
        {"\xC3\xA9", "é"},
        {"a\xFF" "b", "a\uFFFDb"},
        {"\xE2\x82", "\uFFFD"},              // truncated three-byte sequence: one subpart
        {"\xE2\x82" "A", "\uFFFD" "A"},
        {"\xF0\x9F\x98", "\uFFFD"},
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogate: each byte on its own
        {"\xC0\xAF", "\uFFFD\uFFFD"},            // overlong
        {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\x80\x80", "\uFFFD\uFFFD"},
    };
    for (const auto& [in, expected] : cases) {
        EXPECT_EQ(utf8::lossy(in), expected);
        EXPECT_EQ(utf8::is_valid(in), in == expected);
    }
    EXPECT_EQ(utf8::take_chars("aé😀b", 3), "aé😀");
}

TEST(Text, TrimAndSplitOnWhiteSpaceOnly) {
    EXPECT_EQ(trim("\u3000\u00A0 x y\t\u2028"), "x y");
    EXPECT_EQ(trim("\u200Bx\u200B"), "\u200Bx\u200B");  // zero-width space is not White_Space
    EXPECT_EQ(trim("\u0085\u1680\u202F\u205F"), "");
    EXPECT_TRUE(is_blank(" \t\r\n"));
    // Only a carriage return just before a line feed belongs to the line end; a final line feed adds no line.
    EXPECT_EQ(split_lines("a\r\nb\rc\n\nd\r"), (std::vector<std::string_view>{"a", "b\rc", "", "d\r"}));
    EXPECT_EQ(split_lines("x\n"), (std::vector<std::string_view>{"x"}));
    EXPECT_TRUE(split_lines("").empty());
    EXPECT_EQ(ascii_lower("ÀBC_z"), "Àbc_z");
    EXPECT_EQ(unicode_lower("ÀBC İ \u212A"), "àbc i\u0307 k");
    EXPECT_EQ(unicode_lower("Bench-Skill_09 ABC"), "bench-skill_09 abc");
    EXPECT_TRUE(starts_with_ascii_ci("ZH-cn", "zh"));
}

}  // namespace
}  // namespace dornavelt
