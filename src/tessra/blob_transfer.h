// How the PUT of a blob copes with slow and flaky links: a transfer ends when it stops moving rather than
// after a fixed time, and a transient failure is tried again after a growing wait. Tests replace the
// waits and the wall clock.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace tessra {

struct BlobTransfer {
    using Wait = std::function<base::Result<void>(const base::Context&, std::chrono::milliseconds)>;

    std::chrono::milliseconds StallLimit{60'000};   // a PUT fails when no byte has moved for this long
    int Retries = 3;                                 // transient failures are tried again at most this often
    std::chrono::milliseconds FirstWait{1'000};      // before the first retry; doubled for each further one
    std::chrono::milliseconds LongestWait{30'000};   // a server's Retry-After is honoured up to this
    // Waits unless the context ends first (then its error). The default sleeps.
    Wait Pause = [](const base::Context& ctx, std::chrono::milliseconds d) -> base::Result<void> {
        if (!ctx.sleepFor(d)) return base::fail(*ctx.err());
        return {};
    };
    // Judges whether a presigned address has expired.
    std::function<std::chrono::system_clock::time_point()> WallClock = [] { return std::chrono::system_clock::now(); };
};

// Whether a PUT that failed with this transport error may succeed when sent again: the connection was
// refused, reset or closed early, or the transfer stalled. Never a cancellation.
bool transientTransport(const base::Error& err);

// Whether a PUT answered with this status may succeed when sent again: 408, 429 and 5xx.
bool transientStatus(int status);

// A Retry-After header in seconds ("120"); nothing when absent or in another form.
std::optional<std::chrono::milliseconds> retryAfter(std::string_view header);

// The wait before retry `n` (from 1): the server's Retry-After up to the longest wait, else the first wait
// doubled n - 1 times, with a random ±25 % so that many clients do not come back at one moment.
std::chrono::milliseconds retryWait(const BlobTransfer& transfer, int n, std::optional<std::chrono::milliseconds> serverWait);

// Whether a presigned address is expired or expires within a minute, by its "Expires" query key (seconds
// since 1970); an address without a readable one counts as expired, since a new ticket is always safe.
bool addressExpired(std::string_view url, std::chrono::system_clock::time_point now);

}  // namespace tessra
