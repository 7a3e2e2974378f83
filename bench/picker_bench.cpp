// Frames at device pixel ratio 2: the destination list popup with 200 entries, without and with a
// cached downloaded icon on every entry (the difference is what drawing 200 cached icons costs), and
// with 10,000 entries; the main screen with 50 and 500 previews and the folder page with 100 to 10,000
// folders, whole, under a moving pointer and scrolled by the wheel, with the layout's share.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "app/desktop.h"
#include "frame_median.h"
#include "kit/harness.h"
#include "signed_in_screen.h"
#include "ui/resources.h"
#include "ui/root_view.h"
#include "ui/selection_popup.h"

namespace {

// A 40 by 40 PNG in a colour of its own.
kit::Image picture(int n) {
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(QColor::fromHsv(n * 37 % 360, 160, 220));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return *kit::decodeImage(bytes.toStdString());
}

struct screen : benchsupport::signedInScreen {
    screen() {
        d->state.Auth.User.Name = "设计师小王";
        d->teams = {{.ID = "t1", .Name = "体验设计部"}};
        d->teamID = "t1";
    }
};

// Median of build, layout and paint over the iterations of `state`, for frames of `surface` that paint
// the whole window (as after a change of look), not only what changed.
void measure(benchmark::State& state, kit::Surface& surface) {
    const double median = benchframes::medianFrameMs(state, surface.scene(), [&] {
        surface.scene().invalidate();
        surface.scene().requestFrame();
        surface.scene().runFrame();
    });
    state.counters["elements"] = static_cast<double>(surface.scene().elementCount());
    state.counters["frame_ms_median"] = median;
}

// The project popup over `count` projects, open, the first one chosen.
kit::Surface* openPopup(screen& s, int count, bool icons) {
    for (int i = 0; i < count; ++i) {
        tessra::Item item{.ID = "p" + std::to_string(i), .Name = "项目 " + std::to_string(i)};
        if (icons) {
            item.Icon = "https://static.invalid/icons/" + std::to_string(i) + ".png";
            s.d->iconCache[item.Icon] = picture(i);
        }
        s.d->projects.push_back(std::move(item));
    }
    s.d->projectID = "p0";
    s.h.frame();
    ui::openSelection(*s.d, s.d->projectID, s.d->projects, {82, 388, 330, 32});
    s.h.settle();
    return s.h.popup();
}

void popupFrames(benchmark::State& state, int count, bool icons) {
    if (!ui::loadResources()) return state.SkipWithError("embedded resources");
    screen s;
    kit::Surface* popup = openPopup(s, count, icons);
    if (!popup) return state.SkipWithError("no popup");
    measure(state, *popup);
}

void BM_PickerPopupFrame200(benchmark::State& state) { popupFrames(state, 200, false); }
void BM_PickerPopupFrame200CachedIcons(benchmark::State& state) { popupFrames(state, 200, true); }
void BM_PickerPopupFrame10000(benchmark::State& state) { popupFrames(state, 10000, false); }

// The main screen with `count` previews, the second of them unticked.
void withPreviews(screen& s, int count) {
    s.d->projects = {{.ID = "p1", .Name = "官网改版"}};
    s.d->projectID = "p1";
    for (int i = 0; i < count; ++i) {
        axure::Preview p;
        p.Root = "http://127.0.0.1:" + std::to_string(32767 + i) + "/";
        p.FileName = i % 3 == 0 ? "" : "原型 " + std::to_string(i) + ".rp";
        p.Pages.resize(static_cast<std::size_t>(i % 60 + 1));
        s.d->previews.push_back(std::move(p));
    }
    s.d->checkedPreviews[s.d->previews[1].Root] = false;
    s.h.frame();
}

// The folder page with `count` folders.
void withFolders(screen& s, int count) {
    s.d->projects = {{.ID = "p1", .Name = "官网改版"}};
    s.d->projectID = "p1";
    for (int i = 0; i < count; ++i)
        s.d->folders.push_back({.ID = "f" + std::to_string(i), .Name = "文件夹 " + std::to_string(i), .IsDir = true});
    s.d->page = "folders";
    s.h.frame();
}

// Medians of the build, layout (with commit) and paint parts over `frames` whole frames: layout is the
// part that must grow with the rows, and no faster than they do.
void partMedians(benchmark::State& state, kit::Surface& surface, int frames) {
    benchframes::frameParts parts;
    for (int i = 0; i < frames; ++i) {
        surface.scene().invalidate();
        surface.scene().requestFrame();
        surface.scene().runFrame();
        parts.add(surface.scene().times());
    }
    parts.report(state);
}

// Whole-window frames of the main screen (previews) or the folder page (folders), `state.range(0)` rows.
void wholeFrames(benchmark::State& state, void (*fill)(screen&, int)) {
    if (!ui::loadResources()) return state.SkipWithError("embedded resources");
    screen s;
    fill(s, static_cast<int>(state.range(0)));
    partMedians(state, s.h, 51);
    measure(state, s.h);
}

void BM_MainScreenFrame(benchmark::State& state) { wholeFrames(state, withPreviews); }
void BM_FolderPageFrame(benchmark::State& state) { wholeFrames(state, withFolders); }

// The median of the last frame that each `step` of `surface` ran (build, layout and paint).
template <class Step>
void stepFrames(benchmark::State& state, kit::Surface& surface, Step step) {
    std::vector<double> total;
    for (auto _ : state) {
        step();
        const kit::FrameTimes& t = surface.scene().times();
        total.push_back(t.build + t.layout + t.paint);
    }
    std::ranges::sort(total);
    state.counters["frame_ms_median"] = total[total.size() / 2];
}

// What the user's pointer costs: it moves between the rows keyed `first` and `second`, each frame
// repaints the two.
void pointerFrames(benchmark::State& state, kit::Surface& surface, const char* first, const char* second) {
    const kit::Point a = surface.find(kit::Query::key(first))->bounds.center();
    const kit::Point b = surface.find(kit::Query::key(second))->bounds.center();
    bool toFirst = true;
    stepFrames(state, surface, [&] {
        surface.move(toFirst ? a : b);
        toFirst = !toFirst;
    });
}

void hoverFrames(benchmark::State& state, void (*fill)(screen&, int), const char* first, const char* second) {
    if (!ui::loadResources()) return state.SkipWithError("embedded resources");
    screen s;
    fill(s, static_cast<int>(state.range(0)));
    pointerFrames(state, s.h, first, second);
}

// A wheel step (120 px at once, as a touchpad sends it) per frame over `surface` at `at`, 100 steps
// down the list, 100 back up and so on.
void wheelFrames(benchmark::State& state, kit::Surface& surface, kit::Point at) {
    int step = 0;
    stepFrames(state, surface, [&] {
        surface.scene().wheel(at, 0, (step++ / 100) % 2 == 0 ? 120.f : -120.f, true);
        surface.scene().runFrame();
    });
}

void BM_FolderPageWheelFrame(benchmark::State& state) {
    if (!ui::loadResources()) return state.SkipWithError("embedded resources");
    screen s;
    withFolders(s, static_cast<int>(state.range(0)));
    wheelFrames(state, s.h, s.h.find(kit::Query::key("f0"))->bounds.center());
}

// The project popup: the pointer moving between two rows, and wheel steps.
void BM_PickerPopupHoverFrame(benchmark::State& state) {
    if (!ui::loadResources()) return state.SkipWithError("embedded resources");
    screen s;
    kit::Surface* popup = openPopup(s, static_cast<int>(state.range(0)), false);
    if (!popup) return state.SkipWithError("no popup");
    pointerFrames(state, *popup, "p1", "p2");
}
void BM_PickerPopupWheelFrame(benchmark::State& state) {
    if (!ui::loadResources()) return state.SkipWithError("embedded resources");
    screen s;
    kit::Surface* popup = openPopup(s, static_cast<int>(state.range(0)), false);
    if (!popup) return state.SkipWithError("no popup");
    wheelFrames(state, *popup, popup->find(kit::Query::key("p1"))->bounds.center());
}

void BM_MainScreenHoverFrame(benchmark::State& state) {
    hoverFrames(state, withPreviews, "http://127.0.0.1:32767/", "http://127.0.0.1:32768/");
}
void BM_FolderPageHoverFrame(benchmark::State& state) { hoverFrames(state, withFolders, "f0", "f1"); }

}  // namespace

BENCHMARK(BM_PickerPopupFrame200)->Unit(benchmark::kMillisecond)->Iterations(500)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_PickerPopupFrame10000)->Unit(benchmark::kMillisecond)->Iterations(300)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_PickerPopupHoverFrame)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(300)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_PickerPopupWheelFrame)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(300)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_PickerPopupFrame200CachedIcons)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(500)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
// Rows: 50 and 500 previews, 100 to 10,000 folders.
BENCHMARK(BM_MainScreenFrame)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(300)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_MainScreenHoverFrame)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(300)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_FolderPageFrame)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(300)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_FolderPageHoverFrame)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(300)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_FolderPageWheelFrame)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(300)->Repetitions(3)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
