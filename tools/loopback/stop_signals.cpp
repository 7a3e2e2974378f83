/*
 * Keeps the two stop signals pending instead of letting them end the process, until sigwait
 * collects one.
 */
#include "stop_signals.h"

#include <pthread.h>

namespace loopback {

StopSignals::StopSignals() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
}

void StopSignals::wait() const {
    int received = 0;
    while (sigwait(&set_, &received) != 0) {
    }
}

}  // namespace loopback
