/*
 * Implements contexts as shared states that end once and pass their end on to derived states.
 * derive links a child to its parent through a stop callback and gives a child's own deadline to a
 * single timer thread. cancel, the timer and the parent's callback all go through end, which
 * records the reason and then requests the stop that wakes waiters. The callback and the timer
 * hold the child weakly, so neither keeps it alive.
 */
#include "base/context.h"

#include <queue>
#include <thread>
#include <vector>

namespace base {

const Error Canceled = Error::sentinel("操作已取消");
const Error DeadlineExceeded = Error::sentinel("操作超时");

struct Context::State {
    std::stop_source stop;
    std::optional<Clock::time_point> deadline;
    std::mutex mu;
    std::optional<Error> reason;  // set once, before `stop` is requested
    // Ends this context when the parent ends; declared last so it is withdrawn first.
    std::unique_ptr<OnDone> parentLink;
};

// One thread for all deadlines: it sleeps until the earliest one and ends that context. Entries of
// contexts that are gone or already ended are dropped when their time comes.
class DeadlineTimer {
public:
    static DeadlineTimer& instance() {
        static DeadlineTimer timer;
        return timer;
    }

    void add(Context::Clock::time_point when, std::weak_ptr<Context::State> state) {
        {
            std::lock_guard lock(mu_);
            queue_.push(Entry{when, std::move(state)});
        }
        cv_.notify_one();
    }

private:
    struct Entry {
        Context::Clock::time_point when;
        std::weak_ptr<Context::State> state;
        // With std::greater this puts the earliest deadline on top of the queue; the default order
        // would put the latest there.
        bool operator>(const Entry& other) const { return when > other.when; }
    };

    DeadlineTimer() : thread_([this](std::stop_token stop) { loop(stop); }) {}

    void loop(std::stop_token stop) {
        std::unique_lock lock(mu_);
        while (!stop.stop_requested()) {
            if (queue_.empty()) {
                cv_.wait(lock, stop, [&] { return !queue_.empty(); });
                continue;
            }
            auto when = queue_.top().when;
            if (Context::Clock::now() < when) {
                // Wakes early for a stop or for a new entry with an earlier deadline, and the loop
                // then looks at the top again. The predicate may call top() because only this
                // thread pops, so the queue cannot have become empty.
                cv_.wait_until(lock, stop, when, [&] { return queue_.top().when < when; });
                continue;
            }
            auto state = queue_.top().state.lock();
            queue_.pop();
            if (state) {
                // Ending a context runs its callbacks on this thread. One that derives a context
                // with a deadline calls add, which would lock mu_ a second time if it were still
                // held.
                lock.unlock();
                Context::end(state, DeadlineExceeded);
                lock.lock();
            }
        }
    }

    std::mutex mu_;
    std::condition_variable_any cv_;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue_;
    std::jthread thread_;  // last: started after the queue exists, joined before it goes
};

Context::Context() : state_(std::make_shared<State>()) {}

Context Context::withCancel(const Context& parent) { return derive(parent, std::nullopt); }

Context Context::withDeadline(const Context& parent, Clock::time_point deadline) {
    return derive(parent, deadline);
}

Context Context::withTimeout(const Context& parent, Clock::duration timeout) {
    return derive(parent, Clock::now() + timeout);
}

Context Context::derive(const Context& parent, std::optional<Clock::time_point> deadline) {
    auto state = std::make_shared<State>();
    state->deadline = parent.state_->deadline;
    // A deadline no earlier than the inherited one needs no timer entry, since the parent's end
    // covers it: with a parent due in 5 s, a request for 8 s keeps 5 s and queues nothing.
    bool ownDeadline = deadline && (!state->deadline || *deadline < *state->deadline);
    if (ownDeadline) state->deadline = deadline;

    std::weak_ptr<State> weak = state;
    auto parentState = parent.state_;
    state->parentLink = parent.onDone([weak, parentState] {
        // The parent's reason can be read without its lock: it is set before the stop that
        // triggers this callback and does not change afterwards.
        if (auto s = weak.lock()) end(s, *parentState->reason);
    });
    // If the parent had already ended, onDone ran the callback at once, so the child has its
    // reason and needs no timer.
    if (ownDeadline && !state->stop.stop_requested()) {
        if (*deadline <= Clock::now()) {
            end(state, DeadlineExceeded);
        } else {
            DeadlineTimer::instance().add(*deadline, weak);
        }
    }
    return Context(std::move(state));
}

void Context::end(const std::shared_ptr<State>& state, const Error& reason) {
    {
        std::lock_guard lock(state->mu);
        if (state->reason) return;
        state->reason = reason;
    }
    // Requested after the lock is released, because callbacks run inside this call and one that
    // asks for err() on this context locks mu again.
    state->stop.request_stop();
}

void Context::cancel() const {
    // The root context has no parent link and no deadline; it must never end.
    if (!state_->parentLink) return;
    end(state_, Canceled);
}

bool Context::done() const { return state_->stop.stop_requested(); }

std::optional<Context::Clock::time_point> Context::deadline() const { return state_->deadline; }

std::stop_token Context::token() const { return state_->stop.get_token(); }

std::optional<Error> Context::err() const {
    // Testing done() first keeps the two in agreement: in the moment between recording the reason
    // and requesting the stop, both still report a running context.
    if (!done()) return std::nullopt;
    std::lock_guard lock(state_->mu);
    return state_->reason;
}

Result<void> Context::check() const {
    if (auto e = err()) return fail(*e);
    return {};
}

std::unique_ptr<Context::OnDone> Context::onDone(std::function<void()> fn) const {
    return std::make_unique<OnDone>(state_->stop.get_token(), std::move(fn));
}

bool Context::sleepFor(Clock::duration d) const {
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    auto until = Clock::now() + d;
    // The predicate never holds, so spurious wake-ups go back to waiting and only the time or the
    // context's end finishes the sleep.
    cv.wait_until(lock, token(), until, [] { return false; });
    return !done();
}

}  // namespace base
