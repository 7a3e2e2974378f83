// Uploading the 5,000-file sample through the desktop's upload flow, against the same work measured
// alone. The flow runs as in the program: `startUpload` on the interface thread of a kit application
// on the offscreen platform, its window drawing the progress page, the batch reporting every step
// through `update`, until `completeUpload`. Alone means `Collect` and then each packed file through
// `uploadBlob` on one thread, with the packing between them timed apart. Prints the medians of a few
// rounds (alternating, against one preview-sim and one devservice) and their ratio; the goal is a
// flow within 1.5 times collect + blobs. The ratio to collect + pack + blobs shows what the flow adds
// beyond the pipeline's own steps.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/desktop.h"
#include "app/main_window.h"
#include "devservice.h"
#include "kit/app.h"
#include "kit/scene.h"
#include "kit/window.h"
#include "preview_sim.h"
#include "prototypes.h"
#include "tessra/client.h"
#include "ui/resources.h"
#include "ui/root_view.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* project = "0a1b2c3d-0000-4000-8000-000000000001";
constexpr int rounds = 5;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> v) {
    std::ranges::sort(v);
    return v[v.size() / 2];
}

struct alone {
    double collect = 0, pack = 0, blobs = 0;
};

// Collect, pack and send the packed files one after the other; nothing is saved as a node.
base::Result<alone> measureAlone(const tessra::Client& client, const axure::Collector& collector, const axure::Preview& preview) {
    const base::Context ctx;
    alone out;
    auto t0 = Clock::now();
    TRY_ASSIGN(auto collected, collector.Collect(ctx, nullptr, preview));
    auto t1 = Clock::now();
    TRY_ASSIGN(const tessra::packed packed, tessra::pack(ctx, collected.files));
    auto t2 = Clock::now();
    for (const tessra::packedFile& f : packed.files) TRY(client.uploadBlob(ctx, f.bytes, f.contentType, nullptr, project));
    auto t3 = Clock::now();
    out.collect = seconds(t1 - t0);
    out.pack = seconds(t2 - t1);
    out.blobs = seconds(t3 - t2);
    return out;
}

struct flow {
    double seconds = 0;
    int frames = 0;  // drawn by the window while the batch ran
};

// One batch of the record's previews, started from the driver thread, which then waits for the batch's
// task (the only one) without touching the interface thread.
base::Result<flow> measureFlow(kit::App& ui, app::desktop& d) {
    const auto start = Clock::now();
    int framesBefore = 0;
    ui.postAndWait([&] {
        framesBefore = d.win->scene().frames();
        d.startUpload();
    });
    d.tasks.wait();  // the batch's task ends once its completion was applied
    const auto end = Clock::now();
    std::string err;
    flow out;
    ui.postAndWait([&] {
        err = d.uploadError;
        out.frames = d.win->scene().frames() - framesBefore;
    });
    out.seconds = seconds(end - start);
    if (!err.empty()) return base::fail(err);
    return out;
}

int fail(const std::string& what) {
    std::fprintf(stderr, "upload_flow_bench: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    kit::App ui(argc, argv, {.name = "TessraDrop", .organization = "TessraDrop", .version = "bench"});
    if (!ui::loadResources()) return fail("embedded resources");

    auto sim = previewsim::Server::start(benchsupport::fiveThousandFiles());
    if (!sim) return fail(sim.error().text());
    devservice::Service service;
    const auto seeded = service.seed(nlohmann::json::parse(
        std::string(R"({"users":[{"id":"u1","name":"u"}],"teams":[{"id":"t1","name":"t","members":{"u1":64}}],)") +
        R"("projects":[{"id":")" + project + R"(","teamId":"t1","name":"p","members":{"u1":64}}]})"));
    if (!seeded) return fail(seeded.error().text());
    if (auto started = service.start(); !started) return fail(started.error().text());
    ::setenv("CURL_CA_BUNDLE", service.caFile().c_str(), 1);

    tessra::State state;
    state.Auth.Token = service.issueToken("u1");
    state.Auth.User.ID = "u1";
    auto newClient = [&](const tessra::Settings& s, const tessra::Auth& a) {
        tessra::Client c = tessra::NewClient(s, a);
        c.APIURL = c.WebURL = service.url();
        c.FSURL = service.storageUrl();
        return c;
    };
    const tessra::Client client = newClient(state.Settings, state.Auth);
    axure::Collector collector{base::http::Client(30s), {}};
    auto preview = collector.Inspect(base::Context(), (*sim)->root());
    if (!preview) return fail(preview.error().text());

    const base::Context appCtx = base::Context::withCancel(base::Context());
    app::desktop d(ui, appCtx, state, collector);
    d.newClient = newClient;
    d.previews = {*preview};
    d.projectID = project;
    d.win = &ui.openWindow(app::mainWindowOptions(), [&](kit::Ui& frame) { ui::view(frame, d); });

    int status = 0;
    std::thread driver([&] {
        std::vector<double> collect, pack, blobs, baseline, through;
        for (int r = 0; r < rounds && status == 0; ++r) {
            base::Result<alone> a = base::fail("not run");
            std::thread([&] { a = measureAlone(client, collector, *preview); }).join();  // fresh connections, as a batch has
            auto f = a ? measureFlow(ui, d) : base::Result<flow>(base::fail(a.error()));
            if (!f) {
                status = fail(f.error().text());
                break;
            }
            collect.push_back(a->collect);
            pack.push_back(a->pack);
            blobs.push_back(a->blobs);
            baseline.push_back(a->collect + a->blobs);
            through.push_back(f->seconds);
            std::printf("round %d: collect %.3f s, pack %.3f s, blobs %.3f s, flow %.3f s (%d frames)\n", r + 1, a->collect,
                        a->pack, a->blobs, f->seconds, f->frames);
        }
        if (status == 0) {
            const double base = median(baseline), flowed = median(through);
            std::printf("files: 5000, medians of %d rounds\n", rounds);
            std::printf("collect + blobs alone: %.3f s (collect %.3f s, blobs %.3f s; packing apart %.3f s)\n", base,
                        median(collect), median(blobs), median(pack));
            std::printf("through the upload flow: %.3f s\n", flowed);
            std::printf("ratio: %.2f (goal at most 1.50)\n", flowed / base);
            std::printf("ratio to collect + pack + blobs alone: %.2f\n", flowed / (base + median(pack)));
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
