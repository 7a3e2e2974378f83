// Runs the interface thread's queue and frames of a harness, 5 ms apart, while tests wait for the
// controller's background work.
#pragma once

#include <chrono>
#include <thread>

#include "kit/harness.h"

namespace apptest {

// Until `done` holds; returns its last value. The bound is generous: it only ends a test whose event
// never comes, so that a busy machine never fails a test that would pass on a quiet one.
template <class F>
bool pumpUntil(kit::Harness& h, F done, std::chrono::milliseconds within = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < end) {
        h.settle();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// For `span`, for tests that show that something does not happen meanwhile.
inline void pumpFor(kit::Harness& h, std::chrono::milliseconds span) {
    pumpUntil(h, [] { return false; }, span);
}

}  // namespace apptest
