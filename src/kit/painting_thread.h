// The one thread on which the kit paints frames and measures text.
#pragma once

#include <functional>

namespace kit {

// Runs `work` on the painting thread and waits for it. Qt's raster engine splits every fill taller
// than about 96 device rows over its global thread pool and waits for the pieces; a frame of many such
// fills (glass rows at 2x) spends more on the hand-offs than on the fills when there are few cores.
// Fills issued from a thread of that pool are painted inline, so frames are painted on one of its
// threads, one hand-off for the whole frame, while the caller waits. Qt's font caches, and FreeType's
// faces and their mapped font files under them, belong to the thread that filled them, so text is
// measured there too: one set of fonts for the process instead of one per thread. That thread is the
// same for the application's whole life. Work handed over from the painting thread itself runs at
// once; without an application (or while it ends) `work` runs on the calling thread.
void onPaintingThread(const std::function<void()>& work);

// Starts `work` on the painting thread and returns without waiting for it; the next work handed over
// waits until it is done. Nothing runs without an application (or while it ends).
void beginOnPaintingThread(std::function<void()> work);

}  // namespace kit
