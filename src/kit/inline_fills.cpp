#include "kit/inline_fills.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <condition_variable>
#include <mutex>

namespace kit {

namespace {

// The painting thread: one task of Qt's global pool that runs until the application ends, taking each
// frame handed to it. Qt's font caches (and FreeType's faces under them) belong to the thread that
// filled them and go when it ends; the laid-out texts that the kit keeps from frame to frame hold on
// to them. A pool thread that went idle would end after the pool's expiry time, so the frames are
// never left to whichever pool thread is free: this one stays.
class paintingThread {
public:
    // Runs `paint` on the painting thread and waits for it; false (and nothing run) when there is no
    // such thread: no application, or it is ending.
    bool paint(const std::function<void()>& paint) {
        std::lock_guard frame(frames_);  // one frame at a time
        std::unique_lock lock(mutex_);
        if (!started(lock)) return false;
        job_ = &paint;
        changed_.notify_all();
        changed_.wait(lock, [&] { return job_ == nullptr; });
        return true;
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
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return job_ != nullptr || stopping_; });
            if (job_ == nullptr) break;
            lock.unlock();
            (*job_)();
            lock.lock();
            job_ = nullptr;
            changed_.notify_all();
        }
        running_ = false;
        changed_.notify_all();
    }

    std::mutex frames_, mutex_;
    std::condition_variable changed_;
    const std::function<void()>* job_ = nullptr;
    bool running_ = false, stopping_ = false;
};

}  // namespace

void paintWithInlineFills(const std::function<void()>& paint) {
    if (!paintingThread::instance().paint(paint)) paint();
}

}  // namespace kit
