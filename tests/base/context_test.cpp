/*
 * Checks how a Context ends and how waiting code learns of it. Contexts form a tree: a cancel or a
 * deadline passes from a parent down to its children but not upwards, and the first reason stays.
 * done(), err() and check() report that state, sleepFor() and wait() block until it changes or
 * their own condition is met, and onDone() runs a callback. Cancels from another thread go through
 * testsupport::expectPromptCancellation, whose own rule is tested here too.
 */
#include "base/context.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/cancellation.h"

namespace {

using base::Context;
using namespace std::chrono_literals;

// A default-constructed context is a root: cancel() has no effect on it, so code handed a root
// cannot end the work of others that share it.
TEST(Context, RootNeverEnds) {
    Context root;
    root.cancel();
    EXPECT_FALSE(root.done());
    EXPECT_FALSE(root.err().has_value());
    EXPECT_FALSE(root.deadline().has_value());
}

TEST(Context, CancelEndsChildrenButNotParent) {
    Context root;
    Context parent = Context::withCancel(root);
    Context child = Context::withCancel(parent);
    // The hour is far from over when child is cancelled, so the grandchild must report the cancel
    // of its ancestor and not its own deadline.
    Context grandchild = Context::withTimeout(child, 1h);
    child.cancel();
    EXPECT_FALSE(parent.done());
    ASSERT_TRUE(child.done());
    ASSERT_TRUE(grandchild.done());
    EXPECT_TRUE(is(*child.err(), base::Canceled));
    EXPECT_TRUE(is(*grandchild.err(), base::Canceled));
}

// The cancel is over when the child is made, so the child has to take over the ended state and its
// reason at creation.
TEST(Context, ChildOfEndedParentIsBornEnded) {
    Context parent = Context::withCancel(Context());
    parent.cancel();
    Context child = Context::withCancel(parent);
    EXPECT_TRUE(child.done());
    EXPECT_TRUE(is(*child.err(), base::Canceled));
}

TEST(Context, DeadlineEndsWithDeadlineExceededAndFirstReasonWins) {
    Context ctx = Context::withTimeout(Context(), 30ms);
    // sleepFor() returns false when the context ends first: here after about 30 ms instead of 5 s.
    EXPECT_FALSE(ctx.sleepFor(5s));
    ASSERT_TRUE(ctx.done());
    EXPECT_TRUE(is(*ctx.err(), base::DeadlineExceeded));
    ctx.cancel();
    EXPECT_TRUE(is(*ctx.err(), base::DeadlineExceeded));

    // A deadline already in the past ends the context at once, with no wait needed.
    Context past = Context::withDeadline(Context(), Context::Clock::now() - 1s);
    EXPECT_TRUE(is(*past.err(), base::DeadlineExceeded));
}

// check() turns the state into a Result: a value while the context runs, the reason as its error
// afterwards.
TEST(Context, CheckGivesTheReasonOnceEnded) {
    EXPECT_TRUE(Context().check().has_value());
    Context running = Context::withTimeout(Context(), 1h);
    EXPECT_TRUE(running.check().has_value());
    Context cancelled = Context::withCancel(Context());
    cancelled.cancel();
    ASSERT_FALSE(cancelled.check().has_value());
    EXPECT_TRUE(is(cancelled.check().error(), base::Canceled));
    Context past = Context::withDeadline(Context(), Context::Clock::now() - 1s);
    ASSERT_FALSE(past.check().has_value());
    EXPECT_TRUE(is(past.check().error(), base::DeadlineExceeded));
}

TEST(Context, ChildInheritsEarlierDeadline) {
    // One fixed time point serves both contexts, so the deadlines can be compared for exact
    // equality.
    auto soon = Context::Clock::now() + 50ms;
    Context parent = Context::withDeadline(Context(), soon);
    // A child can shorten its parent's time but not extend it: the hour asked for here is cut to
    // the parent's 50 ms.
    Context later = Context::withTimeout(parent, 1h);
    Context sooner = Context::withDeadline(parent, soon - 10ms);
    EXPECT_EQ(later.deadline(), soon);
    EXPECT_EQ(sooner.deadline(), soon - 10ms);
    EXPECT_FALSE(later.sleepFor(5s));
    EXPECT_TRUE(is(*later.err(), base::DeadlineExceeded));
}

TEST(Context, OnDoneRunsOnceAndRegistrationCanBeWithdrawn) {
    Context ctx = Context::withCancel(Context());
    std::atomic<int> calls = 0, withdrawnCalls = 0;
    auto kept = ctx.onDone([&] { ++calls; });
    auto withdrawn = ctx.onDone([&] { ++withdrawnCalls; });
    // Resetting the registration withdraws the callback, so the cancel that follows must not run
    // it.
    withdrawn.reset();
    ctx.cancel();
    ctx.cancel();
    // The callbacks have run by the time cancel() returns, and the second cancel does not run them
    // again.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(withdrawnCalls, 0);
    // On a context that has already ended, the callback runs before onDone() returns, so late
    // registrants do not miss the end.
    auto late = ctx.onDone([&] { ++calls; });
    EXPECT_EQ(calls, 2);
}

// Waiting code must wake within 100 ms of a cancel from another thread.
TEST(Context, WaitsWakePromptlyOnCancel) {
    // The flags tell the cancelling side that the operation has reached its wait. They are atomic
    // because the two sides run on different threads.
    std::atomic<bool> sleeping{false}, waiting{false};
    EXPECT_FALSE(testsupport::expectPromptCancellation(
        [&](const Context& ctx) {
            sleeping = true;
            return ctx.sleepFor(10s);
        },
        testsupport::settled([&] { return sleeping.load(); }, 50ms)));
    std::mutex mu;
    std::condition_variable_any cv;
    EXPECT_FALSE(testsupport::expectPromptCancellation(
        [&](const Context& ctx) {
            std::unique_lock lock(mu);
            waiting = true;
            // The predicate stays false, so the cancel is the only thing that can end this wait,
            // and it must then return false.
            return ctx.wait(cv, lock, [] { return false; });
        },
        testsupport::settled([&] { return waiting.load(); }, 50ms)));
}

// The rule itself: an operation that carries on after the cancel fails it, however busy the machine.
TEST(PromptCancellation, AnOperationThatCarriesOnAfterTheCancelFails) {
    // The operation ignores its context and sleeps 300 ms, past the 100 ms allowed.
    // EXPECT_NONFATAL_FAILURE passes only if that produces a failure containing the given text.
    EXPECT_NONFATAL_FAILURE(testsupport::expectPromptCancellation(
                                [](const Context&) {
                                    std::this_thread::sleep_for(300ms);
                                    return 0;
                                },
                                [] { return true; }),
                            "after the cancel");
}

TEST(Context, WaitReturnsWhenPredicateHolds) {
    Context ctx = Context::withCancel(Context());
    std::mutex mu;
    std::condition_variable_any cv;
    bool ready = false;
    // The producer may set ready before or after the wait begins. Both orders work, because the
    // flag is changed and checked under the same mutex.
    std::thread producer([&] {
        std::lock_guard lock(mu);
        ready = true;
        cv.notify_all();
    });
    std::unique_lock lock(mu);
    EXPECT_TRUE(ctx.wait(cv, lock, [&] { return ready; }));
    // The mutex is released before the join: if the wait had returned too early, the producer
    // would still need it and join() would hang.
    lock.unlock();
    producer.join();
    EXPECT_FALSE(ctx.done());
}

TEST(Context, SleepForRunsFullTimeWhenNotEnded) {
    Context ctx = Context::withCancel(Context());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(ctx.sleepFor(10ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 10ms);
}

}  // namespace
