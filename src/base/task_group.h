// Background threads that their owner waits for before it ends.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

namespace base {

class taskGroup {
public:
    void spawn(std::function<void()> task);
    void wait();  // returns once every task has returned
    bool idle();

private:
    std::mutex mutex_;
    std::condition_variable idle_;
    int running_ = 0;
};

}  // namespace base
