// One frame of a 300-element screen (30 rows of 10 elements) at 440×560 and device pixel ratio 2:
// build, layout and paint, with the text cache warm. Also reports that an idle window runs no frames.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "frame_median.h"
#include "kit/harness.h"
#include "kit/window.h"

namespace {

using namespace kit;

struct Screen {
    int tick = 0;  // changes every frame so that something is rebuilt for real
    bool flags[30] = {};
    void view(Ui& ui) {
        const Theme& t = ui.theme();
        ui.column().fill()([&] {
            ui.row().fillWidth().height(44).padding(0, 16, 0, 84).gap(6).centerY().dragsWindow()([&] {
                ui.box().size(20, 20).background(t.accent).radius(5);
                ui.text("TessraDrop").fontSize(16).weight(Weight::Semibold);
            });
            ui.vscroll().fillWidth().grow(1).minHeight(0)([&] {
                ui.column().fillWidth().padding(6, 16, 12, 16).gap(4)([&] {
                    for (int r = 0; r < 30; ++r) {
                        ui.key(r);
                        ui.row()
                            .fillWidth()
                            .minHeight(36)
                            .padding(6, 12)
                            .gap(8)
                            .centerY()
                            .radius(8)
                            .background(t.surface)
                            .border(0.5f, t.border)([&] {
                                ui.box().size(16, 16).radius(4).background(t.accent);
                                ui.text("页面 " + std::to_string(r + 1)).fontSize(13).singleLine().grow(1);
                                ui.text(std::to_string((r * 37 + tick) % 1000) + " KB").fontSize(12).color(t.mutedText);
                                ui.box().size(6, 6).radius(3).background(t.border);
                                ui.toggle(flags[r]);
                                ui.pressable().size(24, 24).radius(6).center()(
                                    [&] { ui.box().size(12, 2).background(t.text); });
                                ui.box().width(2).height(16).background(t.border);
                                ui.box().size(8, 8).radius(4).background(flags[r] ? t.accent : t.border);
                            });
                    }
                });
            });
        });
    }
};

void BM_Frame(benchmark::State& state) {
    Screen screen;
    Harness h([&](Ui& ui) { screen.view(ui); }, {.size = {440, 560}, .scale = 2});
    std::vector<double> build, layout, paint;
    for (auto _ : state) {
        ++screen.tick;
        h.scene().requestFrame();
        h.scene().runFrame();
        build.push_back(h.scene().times().build);
        layout.push_back(h.scene().times().layout);
        paint.push_back(h.scene().times().paint);
    }
    auto median = [](std::vector<double> v) {
        std::ranges::sort(v);
        return v.empty() ? 0 : v[v.size() / 2];
    };
    state.counters["elements"] = static_cast<double>(h.scene().elementCount());
    state.counters["build_ms"] = median(build);
    state.counters["layout_ms"] = median(layout);
    state.counters["paint_ms"] = median(paint);
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMillisecond)->Iterations(500)->Repetitions(5)->ReportAggregatesOnly(true);

// The main screen while it is busy: seven rows on clear glass over a tinted panel, and a spinner that
// keeps frames coming. Each iteration moves the clock one frame on; nothing under the glass changes.
// With the argument 1 every frame paints the whole window again (as after a theme change or a resize),
// the glass from its kept material.
void BM_GlassFrame(benchmark::State& state) {
    const bool whole = state.range(0) == 1;
    bool checked[7] = {true, false, true, true, false, true, false};
    Harness h(
        [&](Ui& ui) {
            const Theme& t = ui.theme();
            ui.column().fill().padding(12).gap(10)([&] {
                ui.row().fillWidth().gap(12).centerY()([&] {
                    ui.text("设计团队").weight(Weight::Semibold).grow(1);
                    ui.spinner();
                });
                ui.column().fillWidth().grow(1).minHeight(0).radius(10).background(hex("#ECEBF5")).padding(16, 22).gap(
                    10)([&] {
                    for (int i = 0; i < 7; ++i) {
                        ui.key(i)
                            .pressable()
                            .fillWidth()
                            .padding(12)
                            .radius(12)
                            .gap(12)
                            .centerY()
                            .glass({.style = GlassStyle::Clear, .tint = Color::rgba(0, 0, 0, 10), .interactive = true})
                            .border(0.5f, Color::rgba(0, 0, 0, 31))
                            .shadow({.x = 0, .y = 2, .blur = 6, .spread = 0, .color = Color::rgba(32, 38, 54, 20)})(
                                [&] {
                                    ui.box().size(18, 18).shrink(0).radius(5).background(checked[i] ? t.accent : t.surface);
                                    ui.box().size(36, 40).shrink(0).radius(7).background(t.surfaceHover);
                                    ui.column().grow(1).minWidth(0).gap(4)([&] {
                                        ui.text("原型 " + std::to_string(i + 1)).weight(Weight::Semibold);
                                        ui.text(std::to_string(12 + i) + " 个页面").fontSize(11).color(t.mutedText);
                                    });
                                });
                    }
                });
            });
        },
        {.size = {440, 700}, .scale = 2});
    state.counters["frame_ms"] = benchframes::medianFrameMs(state, h.scene(), [&] {
        if (whole) h.scene().invalidate();
        h.advance(1.0 / 60);  // one spinner frame
    });
}
BENCHMARK(BM_GlassFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(300)->Repetitions(3)->ReportAggregatesOnly(true);

// Frames run by an idle window during one second of its clock: the goal is zero.
void BM_IdleFramesPerSecond(benchmark::State& state) {
    Screen screen;
    Harness h([&](Ui& ui) { screen.view(ui); }, {.size = {440, 560}, .scale = 2});
    h.advance(1);  // any switch animation settles
    int frames = 0;
    for (auto _ : state) {
        const int before = h.frames();
        h.advance(1);
        frames = h.frames() - before;
    }
    state.counters["frames_per_second"] = frames;
}
BENCHMARK(BM_IdleFramesPerSecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
