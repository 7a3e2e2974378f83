// Opening the folder page of a project with 10,000 folders as the program does it: `loadFolders` on the
// interface thread of a kit application on the offscreen platform at 2×, its 100 pages coming from a
// devservice while the window keeps drawing the main screen and its spinner, until the page shows; then
// wheel steps down the page. Prints the longest frame and the longest time the interface thread was kept
// from its events (the largest lateness of a 1 ms timer) while the pages arrive, the frame that showed
// the page, the time until then, and the median and longest frame while scrolling. The processor is
// shared with the devservice, which sorts all 10,000 entries for every page it answers: a stall can be
// the interface thread waiting for a core.
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/desktop.h"
#include "app/main_window.h"
#include "devservice.h"
#include "kit/app.h"
#include "kit/scene.h"
#include "kit/window.h"
#include "tessra/client.h"
#include "ui/resources.h"
#include "ui/root_view.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* project = "0a1b2c3d-0000-4000-8000-000000000001";
constexpr int folderCount = 10000;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int fail(const std::string& what) {
    std::fprintf(stderr, "folders_load_bench: %s\n", what.c_str());
    return 1;
}

nlohmann::json seed() {
    nlohmann::json s = nlohmann::json::parse(
        std::string(R"({"users":[{"id":"u1","name":"u"}],"teams":[{"id":"t1","name":"t","members":{"u1":64}}],)") +
        R"("projects":[{"id":")" + project + R"(","teamId":"t1","name":"p","members":{"u1":64}}]})");
    for (int i = 0; i < folderCount; ++i) {
        char id[40], name[32];
        std::snprintf(id, sizeof id, "0a1b2c3d-0000-4000-8000-%012d", i + 2);
        std::snprintf(name, sizeof name, "文件夹 %05d", i);
        s["folders"].push_back({{"id", id}, {"projectId", project}, {"name", name}, {"isDir", true}});
    }
    return s;
}

// Frames of the window and lateness of a 1 ms timer, sampled on the interface thread.
struct watch {
    const kit::Scene& scene;
    int seenFrames;
    Clock::time_point lastTick = Clock::now();
    double longestStall = 0;
    std::vector<double> frames;
    explicit watch(const kit::Scene& s) : scene(s), seenFrames(s.frames()) {}
    void tick() {
        const auto now = Clock::now();
        longestStall = std::max(longestStall, ms(now - lastTick) - 1);
        lastTick = now;
        if (scene.frames() != seenFrames) {
            seenFrames = scene.frames();
            const kit::FrameTimes& t = scene.times();
            frames.push_back(t.build + t.layout + t.paint);
        }
    }
};

double median(std::vector<double> v) {
    std::ranges::sort(v);
    return v.empty() ? 0 : v[v.size() / 2];
}
double longest(const std::vector<double>& v) { return v.empty() ? 0 : *std::ranges::max_element(v); }

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("QT_SCALE_FACTOR", "2", 1);
    kit::App ui(argc, argv, {.name = "TessraDrop", .organization = "TessraDrop", .version = "bench"});
    if (!ui::loadResources()) return fail("embedded resources");

    devservice::Service service;
    if (auto seeded = service.seed(seed()); !seeded) return fail(seeded.error().text());
    if (auto started = service.start(); !started) return fail(started.error().text());

    tessra::State state;
    state.Auth.Token = service.issueToken("u1");
    state.Auth.User.ID = "u1";
    state.Auth.User.Name = "u";
    const base::Context appCtx = base::Context::withCancel(base::Context());
    app::desktop d(ui, appCtx, state, axure::Collector{base::http::Client(30s), {}});
    d.newClient = [&](const tessra::Settings& s, const tessra::Auth& a) {
        tessra::Client c = tessra::NewClient(s, a);
        c.APIURL = c.WebURL = service.url();
        c.FSURL = service.storageUrl();
        return c;
    };
    d.teams = {{.ID = "t1", .Name = "t"}};
    d.teamID = "t1";
    d.projects = {{.ID = project, .Name = "p"}};
    d.projectID = project;
    d.win = &ui.openWindow(app::mainWindowOptions(), [&](kit::Ui& frame) { ui::view(frame, d); });

    watch w(d.win->scene());
    QTimer timer;
    timer.setInterval(1);
    Clock::time_point start, shown;
    double loadStall = 0, loadLongest = 0, pageFrame = 0;
    std::size_t loadFrames = 0;
    int steps = 0;
    enum { waiting, loading, scrolling } phase = waiting;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        w.tick();
        const auto now = Clock::now();
        if (phase == waiting && now - start > 500ms) {  // the window settled: open the page
            w.frames.clear();
            w.longestStall = 0;
            start = Clock::now();
            d.loadFolders({});
            phase = loading;
        } else if (phase == loading && d.page == "folders" && w.frames.size() > loadFrames && !d.busy) {
            // the frame that showed the page has run
            shown = now;
            loadStall = w.longestStall;
            loadLongest = longest(w.frames);
            pageFrame = w.frames.back();
            loadFrames = w.frames.size();
            w.frames.clear();
            w.longestStall = 0;
            phase = scrolling;
        } else if (phase == loading) {
            loadFrames = d.page == "folders" ? loadFrames : w.frames.size();
        } else if (phase == scrolling && (now - shown) > std::chrono::milliseconds(50 * (steps + 1))) {
            if (++steps > 60) {
                timer.stop();
                ui.quit();
                return;
            }
            d.win->scene().wheel({220, 300}, 0, 120, false);  // one notch, eased in over 120 ms
        }
    });
    start = Clock::now();
    timer.start();
    ui.exec();
    appCtx.cancel();
    d.tasks.wait();
    if (phase != scrolling) return fail("the folder page never showed");
    std::printf("folders: %d, device pixel ratio %.0f\n", folderCount, static_cast<double>(d.win->scale()));
    std::printf("loading: page shown after %.0f ms, %zu frames, longest frame %.2f ms, longest stall %.2f ms\n",
                ms(shown - start), loadFrames, loadLongest, loadStall);
    std::printf("the frame that showed the page: %.2f ms\n", pageFrame);
    std::printf("scrolling: %zu frames over 60 wheel notches, median %.2f ms, longest %.2f ms, longest stall %.2f ms\n",
                w.frames.size(), median(w.frames), longest(w.frames), w.longestStall);
    return 0;
}
