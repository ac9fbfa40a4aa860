/*
 * Checks a task queue that runs its work on the GLib main loop: which thread runs a task, in what
 * order, and how delays become GLib timeouts. Each queue test submits closures that record into
 * local variables, then turns the default main context by hand until enough of them have run.
 * Nothing submitted here runs unless the test thread iterates that context.
 */
#include "platform/linux/process/glib_main_queue.h"

#include <atomic>
#include <thread>

#include <glib.h>
#include <gtest/gtest.h>

namespace hark {
namespace {

// Each iteration may block until a source is ready, so the predicate has to be made true by a task
// on the loop; a lost task shows up as a hang.
template <typename Predicate>
void iterateUntil(Predicate done) {
    while (!done()) g_main_context_iteration(nullptr, TRUE);
}

// Runs under ThreadSanitizer too: tasks cross from submitting threads to
// the main loop.
TEST(GlibMainQueueConcurrency, TasksFromManyThreadsRunOnTheLoopThreadInSubmissionOrder) {
    GlibMainQueue queue;
    const std::thread::id loopThread = std::this_thread::get_id();
    constexpr int kThreads = 4, kTasks = 2000;
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> offLoop{0};
    // A plain int suffices because tasks are expected on the loop thread alone, which also
    // evaluates the predicate. The off-loop counter is atomic since it would be raised from
    // another thread.
    int ran = 0;

    std::vector<std::thread> submitters;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop variable changes while the threads run.
        submitters.emplace_back([&, t] {
            for (int i = 0; i < kTasks; ++i) {
                queue.async([&, t, i] {
                    if (std::this_thread::get_id() != loopThread) ++offLoop;
                    seen[t].push_back(i);
                    ++ran;
                });
            }
        });
    }
    iterateUntil([&] { return ran == kThreads * kTasks; });
    for (std::thread& submitter : submitters) submitter.join();

    EXPECT_EQ(offLoop, 0);
    for (const std::vector<int>& order : seen) {
        ASSERT_EQ(order.size(), static_cast<std::size_t>(kTasks));
        for (int i = 0; i < kTasks; ++i) ASSERT_EQ(order[i], i);
    }
}

TEST(GlibMainQueue, DelayedTaskRunsOnceAfterQueuedWork) {
    GlibMainQueue queue;
    std::vector<std::string> order;
    // Submitted first but expected last: the 20 ms delay must not hold up the two tasks queued
    // after it.
    queue.after(std::chrono::milliseconds(20), [&] { order.push_back("delayed"); });
    queue.async([&] { order.push_back("first"); });
    queue.async([&] { order.push_back("second"); });
    iterateUntil([&] { return order.size() == 3; });
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "delayed"}));
    // Dispatches whatever is still ready without blocking, so a task left queued twice would add a
    // fourth entry.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(order.size(), 3u);
}

TEST(GlibMainQueue, DelaysAreClampedToWhatGlibTakes) {
    using std::chrono::milliseconds;
    const std::vector<std::pair<milliseconds, unsigned int>> cases = {
        {milliseconds(-1), 0u},
        {milliseconds(INT64_MIN), 0u},
        {milliseconds(0), 0u},
        {milliseconds(500), 500u},
        {milliseconds(4294967295LL), 4294967295u},
        {milliseconds(4294967296LL + 1), 4294967295u},  // would wrap to 1 ms
        {milliseconds(INT64_MAX), 4294967295u},
    };
    for (const auto& [delay, expected] : cases) EXPECT_EQ(glibTimeoutMs(delay), expected) << delay.count();
}

TEST(GlibMainQueue, NegativeDelayRunsAtOnceAndAnOverlongOneDoesNotWrap) {
    GlibMainQueue queue;
    std::vector<std::string> order;
    queue.after(std::chrono::milliseconds(4294967296LL + 1), [&] { order.push_back("overlong"); });
    queue.after(std::chrono::milliseconds(-5), [&] { order.push_back("negative"); });
    queue.after(std::chrono::milliseconds(30), [&] { order.push_back("short"); });
    // Two entries are enough, as the overlong task is about 49 days away. Had its delay wrapped to
    // 1 ms, it would have beaten the 30 ms one.
    iterateUntil([&] { return order.size() >= 2; });
    EXPECT_EQ(order, (std::vector<std::string>{"negative", "short"}));
}

}  // namespace
}  // namespace hark
