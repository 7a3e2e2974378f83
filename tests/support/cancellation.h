// One rule for every cancellable operation: once it has started, cancelling its context makes it
// return within 100 ms, with the cancellation error when it returns errors.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/context.h"

namespace testsupport {

// How long each thread of this process has been ready to run but waiting for a processor (Linux's
// schedstat; empty elsewhere), by thread id.
inline std::map<std::string, std::chrono::nanoseconds> waitsForAProcessor() {
    std::map<std::string, std::chrono::nanoseconds> waits;
#ifdef __linux__
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        long long running = 0, waiting = 0;
        if (in >> running >> waiting) waits[task.path().filename().string()] = std::chrono::nanoseconds(waiting);
    }
#endif
    return waits;
}

// The time the machine withheld from this process's threads since `before`: what they waited for a
// processor while ready to run, summed. A busy machine adds it to any operation; an operation that
// waits on a timer or a peer does not add to it.
inline std::chrono::nanoseconds withheldSince(const std::map<std::string, std::chrono::nanoseconds>& before) {
    std::chrono::nanoseconds total{0};
    for (const auto& [thread, waited] : waitsForAProcessor()) {
        auto earlier = before.find(thread);
        total += waited - (earlier == before.end() ? std::chrono::nanoseconds(0) : earlier->second);
    }
    return total;
}

// Runs `operation(ctx)` on a thread of its own with a cancellable context, waits until `started()`
// holds (polled; at most ten seconds), cancels, and expects the operation to return within 100 ms of
// the cancel, not counting the time a busy machine kept its threads from running; when it returns a
// base::Result, an error that is the cancellation. Returns what the
// operation returned, for further checks. A deadline of 30 seconds behind the context keeps a failing
// operation from hanging the test.
template <class Operation>
auto expectPromptCancellation(Operation operation, const std::function<bool()>& started) {
    using Clock = std::chrono::steady_clock;
    using Returned = decltype(operation(std::declval<const base::Context&>()));
    base::Context ctx = base::Context::withCancel(base::Context::withTimeout(base::Context(), std::chrono::seconds(30)));
    std::optional<Returned> result;
    Clock::time_point end;
    std::mutex mu;
    std::optional<std::map<std::string, std::chrono::nanoseconds>> atCancel;
    std::chrono::nanoseconds withheld{0};
    std::thread worker([&] {
        Returned r = operation(ctx);
        end = Clock::now();
        {
            // Read by the worker itself: once it has ended, its own waits are gone from the list.
            std::lock_guard lock(mu);
            if (atCancel) withheld = withheldSince(*atCancel);
        }
        result.emplace(std::move(r));
    });
    const auto giveUp = Clock::now() + std::chrono::seconds(10);
    while (!started() && Clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool didStart = started();
    Clock::time_point cancelled;
    {
        std::lock_guard lock(mu);
        atCancel = waitsForAProcessor();
        cancelled = Clock::now();
    }
    ctx.cancel();
    worker.join();
    using std::chrono::milliseconds;
    EXPECT_TRUE(didStart) << "the operation did not start within ten seconds";
    EXPECT_LT(end - cancelled, milliseconds(100) + withheld)
        << "returned " << std::chrono::duration_cast<milliseconds>(end - cancelled).count() << " ms after the cancel, of which the machine withheld "
        << std::chrono::duration_cast<milliseconds>(withheld).count() << " ms";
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
