#include "kit/painting_thread.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <condition_variable>
#include <mutex>

namespace kit {

namespace {

// The painting thread: one task of Qt's global pool that runs until the application ends, taking each
// piece of work (a frame's painting, a text's measuring) handed to it. Qt's font caches (and
// FreeType's faces under them) belong to the thread that filled them and go when it ends; the
// laid-out texts that the kit keeps from frame to frame hold on to them. A pool thread that went idle
// would end after the pool's expiry time, so the work is never left to whichever pool thread is free:
// this one stays.
class paintingThread {
public:
    // Runs `work` on the painting thread and waits for it; false (and nothing run) when there is no
    // such thread: no application, or it is ending.
    bool run(const std::function<void()>& work) {
        if (current) {  // handed over from work already running here
            work();
            return true;
        }
        std::lock_guard one(callers_);  // one piece of work at a time
        std::unique_lock lock(mutex_);
        if (!free(lock)) return false;
        job_ = &work;
        changed_.notify_all();
        changed_.wait(lock, [&] { return job_ == nullptr; });
        return true;
    }

    // Starts `work` on the painting thread and returns at once; nothing runs when there is no such
    // thread.
    void begin(std::function<void()> work) {
        std::lock_guard one(callers_);
        std::unique_lock lock(mutex_);
        if (!free(lock)) return;
        begun_ = std::move(work);
        job_ = &begun_;
        changed_.notify_all();
    }

    // Ends the thread at the application's end: Qt waits for the pool's tasks before it goes.
    static void stop() {
        paintingThread& t = instance();
        std::unique_lock lock(t.mutex_);
        if (!t.running_) return;
        t.stopping_ = true;
        t.changed_.notify_all();
        t.changed_.wait(lock, [&] { return !t.running_; });
        t.stopping_ = false;
        if (QThreadPool* pool = QThreadPool::globalInstance()) pool->setMaxThreadCount(pool->maxThreadCount() - 1);
    }

    static paintingThread& instance() {
        static paintingThread* t = new paintingThread;  // NOLINT: the pool's task may outlive static destruction
        return *t;
    }

private:
    // Waits until the thread has no work (work begun without a caller waiting may still run), and
    // starts it when it is not running; false when there is no such thread.
    bool free(std::unique_lock<std::mutex>& lock) {
        changed_.wait(lock, [&] { return job_ == nullptr; });
        return started(lock);
    }

    bool started(std::unique_lock<std::mutex>&) {
        if (running_) return true;
        QThreadPool* pool = QThreadPool::globalInstance();
        if (pool == nullptr || QCoreApplication::instance() == nullptr || QCoreApplication::closingDown()) return false;
        // The thread keeps one of the pool's places: one more place keeps what Qt's own work has.
        pool->setMaxThreadCount(pool->maxThreadCount() + 1);
        if (!pool->tryStart([this] { loop(); })) {
            pool->setMaxThreadCount(pool->maxThreadCount() - 1);
            return false;
        }
        running_ = true;
        qAddPostRoutine(&paintingThread::stop);
        return true;
    }

    void loop() {
        current = true;
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return job_ != nullptr || stopping_; });
            if (job_ == nullptr) break;
            lock.unlock();
            (*job_)();
            lock.lock();
            if (job_ == &begun_) begun_ = nullptr;  // its captures go now, not with the next such work
            job_ = nullptr;
            changed_.notify_all();
        }
        running_ = false;
        current = false;  // the pool may give this thread other tasks
        changed_.notify_all();
    }

    static thread_local bool current;  // whether this thread is the painting thread
    std::mutex callers_, mutex_;
    std::condition_variable changed_;
    const std::function<void()>* job_ = nullptr;
    std::function<void()> begun_;  // the work of begin(), kept here while it runs
    bool running_ = false, stopping_ = false;
};

thread_local bool paintingThread::current = false;

}  // namespace

void onPaintingThread(const std::function<void()>& work) {
    if (!paintingThread::instance().run(work)) work();
}

void beginOnPaintingThread(std::function<void()> work) {
    paintingThread::instance().begin(std::move(work));
}

}  // namespace kit
