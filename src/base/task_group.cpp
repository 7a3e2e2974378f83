/*
 * Runs each task on a detached thread and counts those still running, so that the owner can wait
 * for the count to reach zero.
 */
#include "base/task_group.h"

#include <thread>
#include <utility>

namespace base {

void taskGroup::spawn(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        // Counted before the thread starts, so a `wait` that follows `spawn` cannot miss the task.
        ++running_;
    }
    std::thread([this, task = std::move(task)] {
        task();
        std::lock_guard lock(mutex_);
        if (--running_ == 0) idle_.notify_all();
    }).detach();
}

bool taskGroup::idle() {
    std::lock_guard lock(mutex_);
    return running_ == 0;
}

void taskGroup::wait() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return running_ == 0; });
}

}  // namespace base
