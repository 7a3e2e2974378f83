// Running a frame's painting where Qt paints each fill by itself.
#pragma once

#include <functional>

namespace kit {

// Qt's raster engine splits every fill taller than about 96 device rows over its global thread pool
// and waits for the pieces; a frame of many such fills (glass rows at 2x) spends more on the hand-offs
// than on the fills when there are few cores. Fills issued from a thread of that pool are painted
// inline, so `paint` runs on one of its threads, one hand-off for the whole frame, while the caller
// waits. That thread is the same for the application's whole life: Qt's font caches belong to the
// thread that filled them. Without an application (or while it ends) `paint` runs on the calling
// thread.
void paintWithInlineFills(const std::function<void()>& paint);

}  // namespace kit
