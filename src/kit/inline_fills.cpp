#include "kit/inline_fills.h"

#include <QSemaphore>
#include <QThreadPool>

namespace kit {

void paintWithInlineFills(const std::function<void()>& paint) {
    QThreadPool* pool = QThreadPool::globalInstance();
    QSemaphore done;
    if (pool == nullptr || !pool->tryStart([&] {
            paint();
            done.release();
        })) {
        paint();
        return;
    }
    done.acquire();
}

}  // namespace kit
