// Preview polling: a scan of the local previews every 10 s while the main screen has the focus, each
// preview shown as soon as it answers and the list replaced by the scan's complete answer.
#include <algorithm>
#include <string>
#include <vector>

#include "app/desktop.h"

namespace app {

void desktop::startPreviewPolling() {
    every(timing.previewPoll, [this] { return focused && page.empty() && refreshPreviews(); });
}

bool desktop::refreshPreviews() {
    if (scanning || busy || uploading) return false;
    scanning = true;
    ++scansStarted;
    std::vector<std::string> hints;
    hints.reserve(previews.size());
    for (const axure::Preview& p : previews) hints.push_back(p.Root);
    const base::Context scanCtx = base::Context::withTimeout(ctx, timing.scan);
    tasks.spawn([this, scanCtx, hints = std::move(hints)] {
        std::vector<axure::Preview> found =
            collector.DiscoverProgress(scanCtx, hints, [this](const axure::Preview& preview, bool final) {
                update([&] {
                    if (!uploading) applyDiscoveredPreview(preview, final);
                });
            });
        const bool cutShort = scanCtx.done();
        update([&] {
            scanning = false;
            if (cutShort || uploading) return;
            previews = std::move(found);
        });
        scanCtx.cancel();  // releases the deadline
    });
    return true;
}

void desktop::applyDiscoveredPreview(const axure::Preview& preview, bool final) {
    auto listed = std::ranges::find(previews, preview.Root, &axure::Preview::Root);
    if (listed == previews.end()) {
        previews.push_back(preview);
        return;
    }
    if (!final) return;  // a first report never overwrites what is shown
    listed->FileName = preview.FileName;
    listed->Pages = preview.Pages;
    listed->NameSource = preview.NameSource;
    listed->NameWarning = preview.NameWarning;
}

}  // namespace app
