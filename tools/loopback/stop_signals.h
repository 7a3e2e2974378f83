// How a stand-in server's program waits to be stopped: SIGINT and SIGTERM are blocked in the thread
// that makes a StopSignals and in every thread it starts later, and `wait` takes the first to arrive.
#pragma once

#include <csignal>

namespace loopback {

class StopSignals {
public:
    StopSignals();
    // Returns once SIGINT or SIGTERM has arrived.
    void wait() const;

private:
    sigset_t set_;
};

}  // namespace loopback
