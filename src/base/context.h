// Context: cancellation and deadlines for slow operations.
//
// A Context is a cheap shared handle. Cancelling a context (or reaching its deadline) ends it and every
// context derived from it; the first reason wins and stays as `err()`. Blocking code learns of the end
// through `done()`, an on-done registration (to wake a socket or a transfer) or the interruptible waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "base/error.h"

namespace base {

// The error of a context that was cancelled.
extern const Error Canceled;
// The error of a context whose deadline passed.
extern const Error DeadlineExceeded;

class Context {
public:
    using Clock = std::chrono::steady_clock;

    // The root context: never ends and has no deadline.
    Context();

    // A child that ends when `parent` ends or when `cancel()` is called on it.
    static Context withCancel(const Context& parent);
    // A child that also ends with DeadlineExceeded at `deadline` (or the parent's, if earlier).
    static Context withDeadline(const Context& parent, Clock::time_point deadline);
    static Context withTimeout(const Context& parent, Clock::duration timeout);

    // Ends this context and its descendants with Canceled. Has no effect on an ended context or on
    // the root context.
    void cancel() const;

    bool done() const;
    // Canceled or DeadlineExceeded (possibly inherited from an ancestor) once done, else nothing.
    std::optional<Error> err() const;
    // Nothing while the context runs, its error once it has ended: `TRY(ctx.check())` stops a step.
    Result<void> check() const;
    std::optional<Clock::time_point> deadline() const;
    std::stop_token token() const;

    // Runs `fn` once when the context ends (at once, on this thread, if it already has). The callback
    // runs on the thread that ends the context and must not block. Destroying the returned handle
    // withdraws the registration and waits for a running callback to finish.
    using OnDone = std::stop_callback<std::function<void()>>;
    [[nodiscard]] std::unique_ptr<OnDone> onDone(std::function<void()> fn) const;

    // Sleeps for `d` unless the context ends first; true when the full time passed.
    bool sleepFor(Clock::duration d) const;

    // Waits on `cv` until `pred()` holds or the context ends; returns the last value of `pred()`.
    template <class Pred>
    bool wait(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock, Pred pred) const {
        return cv.wait(lock, token(), std::move(pred));
    }

private:
    struct State;
    explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
    static Context derive(const Context& parent, std::optional<Clock::time_point> deadline);
    static void end(const std::shared_ptr<State>& state, const Error& reason);
    friend class DeadlineTimer;

    std::shared_ptr<State> state_;
};

}  // namespace base
