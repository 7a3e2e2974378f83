// One rule for every cancellable operation: once it has started, cancelling its context makes it
// return within 100 ms, with the cancellation error when it returns errors.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "base/context.h"

namespace testsupport {

// Runs `operation(ctx)` on a thread of its own with a cancellable context, waits until `started()`
// holds (polled; at most ten seconds), cancels, and expects the operation to return within 100 ms of
// the cancel; when it returns a base::Result, an error that is the cancellation. Returns what the
// operation returned, for further checks. A deadline of 30 seconds behind the context keeps a failing
// operation from hanging the test.
template <class Operation>
auto expectPromptCancellation(Operation operation, const std::function<bool()>& started) {
    using Clock = std::chrono::steady_clock;
    using Returned = decltype(operation(std::declval<const base::Context&>()));
    base::Context ctx = base::Context::withCancel(base::Context::withTimeout(base::Context(), std::chrono::seconds(30)));
    std::optional<Returned> result;
    Clock::time_point end;
    std::thread worker([&] {
        Returned r = operation(ctx);
        end = Clock::now();
        result.emplace(std::move(r));
    });
    const auto giveUp = Clock::now() + std::chrono::seconds(10);
    while (!started() && Clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool didStart = started();
    const auto cancelled = Clock::now();
    ctx.cancel();
    worker.join();
    EXPECT_TRUE(didStart) << "the operation did not start within ten seconds";
    EXPECT_LT(end - cancelled, std::chrono::milliseconds(100))
        << "returned " << std::chrono::duration_cast<std::chrono::milliseconds>(end - cancelled).count() << " ms after the cancel";
    if constexpr (requires { result->error(); }) {
        EXPECT_FALSE(result->has_value()) << "the operation finished before it was cancelled";
        if (!result->has_value()) {
            EXPECT_TRUE(base::is(result->error(), base::Canceled)) << result->error().text();
        }
    }
    return std::move(*result);
}

// A condition that holds once `condition` has held for `settle` (the first time it is seen holding
// starts the clock): "the request has arrived and had time to stall".
inline std::function<bool()> settled(std::function<bool()> condition, std::chrono::milliseconds settle) {
    auto since = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
    return [condition = std::move(condition), settle, since] {
        if (!*since && condition()) *since = std::chrono::steady_clock::now();
        return *since && std::chrono::steady_clock::now() - **since >= settle;
    };
}

}  // namespace testsupport
