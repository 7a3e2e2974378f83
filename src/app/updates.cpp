#include "app/desktop.h"

namespace app {

void desktop::setupUpdates() {
    if (!updater) return;
    updatesEnabled = updater->usable();
    auto mirror = [this] {
        updateChecks = updater->automaticChecks();
        updateDownloads = updater->automaticDownloads();
        redraw();
    };
    mirror();
    // Closing the window cancels `ctx`: the listener ends with it.
    updatesListenerEnd = ctx.onDone(updater->onChange(mirror));
}

}  // namespace app
