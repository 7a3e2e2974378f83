// Frames of the batch screens at 440×560, device pixel ratio 2: the progress ring while it animates
// (each frame as the animation draws it, and the whole window painted again), the result screen with 20
// cards painted whole, and the frames the result screen runs once its entry animation has settled.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/desktop.h"
#include "frame_median.h"
#include "kit/harness.h"
#include "signed_in_screen.h"
#include "ui/resources.h"
#include "ui/root_view.h"

namespace {

struct screen : benchsupport::signedInScreen {
    screen() {
        d->projects = {{.ID = "p1", .Name = "官网改版"}};
        d->projectID = "p1";
        d->folderName = "交互稿";
    }
    // A batch half-way, the ring easing towards the reported fraction.
    void uploading() {
        d->page = "progress";
        d->uploading = true;
        d->progress = {.Stage = "uploading", .Detail = "2 / 3 · 会员中心交互稿.rp · 正在上传 __dovo_html.zip", .Fraction = 0.46};
        d->displayFraction = 0.3;
        d->progressTick = h.app().now();
        h.frame();
    }
    // The outcome of a batch of `count` prototypes, all saved.
    void ended(int count) {
        d->page = "result";
        d->uploadTotal = count;
        for (int i = 0; i < count; ++i)
            d->results.push_back({.URL = "https://tessra.example/project/p1/f1/n" + std::to_string(i), .ID = "n" + std::to_string(i),
                                  .Count = 40 + i, .PageCount = 3 + i, .Bytes = 250000LL * (i + 1),
                                  .Name = "原型 " + std::to_string(i + 1) + " 会员中心交互稿.rp"});
        d->copiedURL = d->results.front().URL;
        h.frame();
    }
};

// The ring's own frames: the clock moves 1/60 s and the frame paints what the animation changed.
void BM_ProgressAnimationFrame(benchmark::State& state) {
    if (!ui::loadResources()) return state.SkipWithError("embedded resources");
    screen s;
    s.uploading();
    const double median = benchframes::medianFrameMs(state, s.h.scene(), [&] {
        s.d->displayFraction = 0.3;  // keep easing, as a running batch does
        s.h.advance(1.0 / 60);
    });
    state.counters["frame_ms_median"] = median;
}

// Whole-window frames of the progress screen (as after a change of look), the glow included.
void BM_ProgressWholeFrame(benchmark::State& state) {
    if (!ui::loadResources()) return state.SkipWithError("embedded resources");
    screen s;
    s.uploading();
    const double median = benchframes::medianFrameMs(state, s.h.scene(), [&] {
        s.h.scene().invalidate();
        s.h.scene().requestFrame();
        s.h.scene().runFrame();
    });
    state.counters["frame_ms_median"] = median;
}

// Whole-window frames of the result screen with 20 cards; and how many frames it runs over 5 s once
// its entry animation is over.
void BM_ResultWholeFrame20(benchmark::State& state) {
    if (!ui::loadResources()) return state.SkipWithError("embedded resources");
    screen s;
    s.d->resultEnterAt = s.h.app().now();
    s.ended(20);
    s.h.advance(1);
    const int settled = s.h.frames();
    s.h.advance(5);
    state.counters["frames_after_settling"] = s.h.frames() - settled;
    benchframes::frameParts parts;
    const double median = benchframes::medianFrameMs(state, s.h.scene(), [&] {
        s.h.scene().invalidate();
        s.h.scene().requestFrame();
        s.h.scene().runFrame();
        parts.add(s.h.scene().times());
    });
    parts.report(state);
    state.counters["elements"] = static_cast<double>(s.h.scene().elementCount());
    state.counters["frame_ms_median"] = median;
}

}  // namespace

BENCHMARK(BM_ProgressAnimationFrame)->Unit(benchmark::kMillisecond)->Iterations(500)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_ProgressWholeFrame)->Unit(benchmark::kMillisecond)->Iterations(500)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_ResultWholeFrame20)->Unit(benchmark::kMillisecond)->Iterations(500)->Repetitions(3)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
