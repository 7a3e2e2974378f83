// Runs the interface thread's queue and frames of a harness until `done` holds, a bounded number of
// rounds 5 ms apart; returns the last value of `done`.
#pragma once

#include <chrono>
#include <thread>

#include "kit/harness.h"

namespace apptest {

template <class F>
bool pumpUntil(kit::Harness& h, F done, int rounds = 400) {
    for (int i = 0; i < rounds; ++i) {
        h.settle();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

}  // namespace apptest
