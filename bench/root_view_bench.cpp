// One frame of the window content at 440×560, device pixel ratio 2: title bar, back bar, error banner,
// notice, body and footer, in developer mode; and the login screen with a pending login.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "app/desktop.h"
#include "frame_median.h"
#include "kit/harness.h"
#include "ui/resources.h"
#include "ui/root_view.h"

namespace {

// Frames of the window content with the record as `setup` leaves it; reports the median frame time.
template <class Setup>
void frames(benchmark::State& state, Setup setup) {
    if (!ui::loadResources()) {
        state.SkipWithError("embedded resources");
        return;
    }
    base::Context ctx = base::Context::withCancel(base::Context());
    std::unique_ptr<app::desktop> d;
    kit::Harness h(
        [&](kit::Ui& ui) {
            if (d) ui::view(ui, *d);
        },
        {.size = {440, 560}, .scale = 2});
    d = std::make_unique<app::desktop>(h.app(), ctx, tessra::State{}, axure::Collector{base::http::Client(std::chrono::seconds(30)), {}});
    d->win = &h.window();
    setup(*d);
    const double median = benchframes::medianFrameMs(state, h.scene(), [&] {
        h.scene().requestFrame();
        h.scene().runFrame();
    });
    state.counters["elements"] = static_cast<double>(h.scene().elementCount());
    state.counters["frame_ms_median"] = median;
    d->stop();
}
void BM_RootViewFrame(benchmark::State& state) {
    frames(state, [](app::desktop& d) {
        d.page = "settings";
        d.state.Settings.DeveloperMode = true;
        d.projectID = "p1";
        d.err = "无法连接服务器：请检查网络连接后重试，或在设置中切换到开发模式以使用本地服务。";
        d.notice = "已切换到开发模式，下次上传将发送到本地服务。";
    });
}
BENCHMARK(BM_RootViewFrame)->Unit(benchmark::kMillisecond)->Iterations(500)->Repetitions(3)->ReportAggregatesOnly(true);

// The settings screen of a signed-in user with a usable update service: every group, row and switch.
void BM_SettingsFrame(benchmark::State& state) {
    frames(state, [](app::desktop& d) {
        d.page = "settings";
        d.state.Auth.Token = "token";
        d.state.Auth.User.Name = "设计师小王";
        d.updatesEnabled = true;
        d.updateChecks = true;
    });
}
BENCHMARK(BM_SettingsFrame)->Unit(benchmark::kMillisecond)->Iterations(500)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

// The login screen while a login is pending: its spinner keeps frames coming.
void BM_LoginScreenFrame(benchmark::State& state) {
    frames(state, [](app::desktop& d) { d.pending = std::make_shared<const tessra::PendingLogin>(); });
}
BENCHMARK(BM_LoginScreenFrame)->Unit(benchmark::kMillisecond)->Iterations(500)->Repetitions(3)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
