// How long after a batch's end the result screen is drawn, through a real window: the desktop's upload
// flow in a kit application on the offscreen platform, two small prototypes per batch uploaded to an
// in-process devservice, the window drawing every frame. For each batch: the time from the first frame
// after the completion was applied (the last save has answered) to the first frame that draws the
// result screen, which is the ring's finishing sequence (goal: at most 0.6 s).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "app/desktop.h"
#include "app/main_window.h"
#include "bench_service.h"
#include "kit/app.h"
#include "kit/scene.h"
#include "kit/window.h"
#include "preview_sim.h"
#include "ui/resources.h"
#include "ui/root_view.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int rounds = 12;

int fail(const std::string& what) {
    std::fprintf(stderr, "batch_handover_bench: %s\n", what.c_str());
    return 1;
}

// Nanoseconds of the steady clock, or 0 while unset.
std::int64_t stamp() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    kit::App ui(argc, argv, {.name = "TessraDrop", .organization = "TessraDrop", .version = "bench"});
    if (!ui::loadResources()) return fail("embedded resources");

    std::vector<std::unique_ptr<previewsim::Server>> sims;
    for (const char* name : {"Alpha.rp", "Beta.rp"}) {
        auto sim = previewsim::Server::start(previewsim::synthetic({.pages = 3, .fileName = name}));
        if (!sim) return fail(sim.error().text());
        sims.push_back(std::move(*sim));
    }
    benchsupport::service service;
    if (!service.start()) return fail("devservice");
    ::setenv("CURL_CA_BUNDLE", service.s.caFile().c_str(), 1);

    tessra::State state;
    state.Auth.Token = service.token;
    state.Auth.User.ID = "u1";
    axure::Collector collector{base::http::Client(30s), {}};
    const base::Context appCtx = base::Context::withCancel(base::Context());
    app::desktop d(ui, appCtx, state, collector);
    d.newClient = [&](const tessra::Settings&, const tessra::Auth&) { return service.client(); };
    for (const auto& sim : sims) {
        auto preview = collector.Inspect(base::Context(), sim->root());
        if (!preview) return fail(preview.error().text());
        d.previews.push_back(*preview);
    }
    d.projectID = benchsupport::project;
    // What the window drew, stamped on the interface thread as each frame is built.
    std::atomic<std::int64_t> completed{0}, shown{0};
    d.win = &ui.openWindow(app::mainWindowOptions(), [&](kit::Ui& frame) {
        if (d.page == "progress" && !d.uploading && completed == 0) completed = stamp();
        if (d.page == "result" && shown == 0) shown = stamp();
        ui::view(frame, d);
    });

    int status = 0;
    std::thread driver([&] {
        std::vector<double> gaps;
        for (int r = 0; r < rounds && status == 0; ++r) {
            completed = shown = 0;
            ui.postAndWait([&] { d.startUpload(); });
            const auto deadline = Clock::now() + 60s;
            while (shown == 0 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
            std::string err;
            ui.postAndWait([&] { err = d.uploadError; });
            if (shown == 0 || !err.empty()) {
                status = fail(err.empty() ? "no result screen within 60 s" : err);
                break;
            }
            const double gap = completed == 0 ? 0 : (shown - completed) / 1e9;
            gaps.push_back(gap);
            std::printf("batch %d: result screen drawn %.3f s after the batch's end\n", r + 1, gap);
        }
        if (status == 0) {
            std::ranges::sort(gaps);
            std::printf("%d batches of 2 prototypes: median %.3f s, longest %.3f s (goal at most 0.600 s)\n", rounds,
                        gaps[gaps.size() / 2], gaps.back());
        }
        ui.post([&] {
            appCtx.cancel();
            ui.quit();
        });
    });
    ui.exec();
    driver.join();
    d.tasks.wait();
    return status;
}
