#include "ui/progress_view.h"

#include <algorithm>
#include <cstdio>

#include "kit/color.h"
#include "ui/motion.h"
#include "ui/progress_ring.h"
#include "ui/result_view.h"
#include "ui/widgets.h"

namespace ui {

namespace {

// Easing of a rise: at least `rate` of the whole per second, or `pull` times the remaining distance per
// second, whichever is more.
struct easing {
    double rate, pull;
};
constexpr easing normalEasing{0.28, 6}, finishingEasing{1.2, 12};
constexpr double stallGap = 0.25;      // seconds between frames from which a frame advances nothing
constexpr double finishSeconds = 0.4;  // the finishing animation's least length
// Its greatest: frames that come 0.25 s apart or more never fill the ring, and the result must not
// wait for a faster frame that a slow machine never draws.
constexpr double finishLimit = 1.0;

}  // namespace

shownProgress smoothProgress(kit::Ui& ui, app::desktop& d) {
    if (d.progress.Fraction < 0) return {-1, 0};
    const double target = d.finishing ? 1 : std::clamp(d.progress.Fraction, 0.0, 1.0);
    if (ui.reducedMotion() || (!d.uploading && !d.finishing) || !d.progressTick) {
        d.displayFraction = target;
        if (d.finishing) {
            d.finishing = false;
            d.page = "result";  // without `resultEnterAt`: the result screen shows at once
        }
        return {d.displayFraction, 0};
    }
    const double now = ui.time();
    const double dt = now - *d.progressTick;
    d.progressTick = now;
    if (target > d.displayFraction) {
        if (dt > 0 && dt < stallGap) {
            const easing e = d.finishing ? finishingEasing : normalEasing;
            const double step = std::max(e.rate * dt, (target - d.displayFraction) * std::min(e.pull * dt, 1.0));
            d.displayFraction = std::min(d.displayFraction + step, target);
        }
        if (target > d.displayFraction) ui.animate();
    } else if (target < d.displayFraction) {
        d.displayFraction = target;  // no easing downwards
    }
    double finish = 0;
    if (d.finishing) {
        if (!d.finishAt) d.finishAt = now;
        const double elapsed = now - *d.finishAt;
        finish = clamp01(elapsed / finishSeconds);
        ui.animate();
        if (elapsed >= finishSeconds && (d.displayFraction >= 0.999 || elapsed >= finishLimit)) {
            d.displayFraction = 1;
            d.finishing = false;
            d.page = "result";
            d.resultEnterAt = now;
        }
    }
    return {d.displayFraction, finish};
}

std::string progressStatus(const app::desktop& d) {
    if (d.cancelling) return "正在取消…";
    // A finished batch stays in the saving stage; its step then reads "上传完成".
    if (d.progress.Stage == "saving" && !d.finishing) return "正在保存结果，请稍候";
    return d.progress.Detail.empty() ? "正在准备上传…" : d.progress.Detail;
}

std::string progressPercent(double fraction) {
    char text[16];
    std::snprintf(text, sizeof text, "%.0f%%", fraction * 100);  // rounds exact halves to even
    return text;
}

void progressView(kit::Ui& ui, app::desktop& d, const palette& p) {
    // The frame that ends the finishing animation still draws its last picture; the result screen
    // follows in the next frame.
    const bool finishing = d.finishing;
    const shownProgress shown = smoothProgress(ui, d);
    kit::Color ring = p.accent;
    if (finishing)
        ring = kit::mix(p.accent, resultStatusColor(ui, "success", p), static_cast<float>(easeOutCubic(shown.finish / 0.65)));
    const std::string status = progressStatus(d);
    const double finish = finishing ? shown.finish : 0;
    ui.column().fillWidth().grow(1).minHeight(0).gap(12)([&] {
        ui.column().fillWidth().grow(1).minHeight(0).center().gap(20)([&] {
            progressRing(ui, d, shown, p, ring, status);
            kit::El texts = ui.column().fillWidth().padding(0, 12).gap(6).centerX();
            if (finish > 0.35) {
                const double q = 1 - clamp01((finish - 0.35) / 0.65);
                texts.opacity(static_cast<float>(q)).translate(0, static_cast<float>(-10 * (1 - q)));
            }
            texts([&] {
                ui.text("正在上传").fontSize(22).weight(kit::Weight::Semibold).color(p.text).singleLine();
                ui.text(status).fontSize(13).color(p.muted).singleLine();
            });
        });
        kit::El bar = ui.box().fillWidth().shrink(0);
        if (finish > 0.25) bar.opacity(static_cast<float>(1 - clamp01((finish - 0.25) / 0.55)));
        bar([&] {
            const bool disabled = d.cancelling || finishing || d.progress.Stage == "saving";
            if (glassButton(ui, d.cancelling ? "正在取消…" : "取消上传", "close-line", false, disabled, 38, p)) d.cancelUpload();
        });
    });
}

}  // namespace ui
