#include "main/run_desktop.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <QTimer>

#include "app/desktop.h"
#include "app/main_window.h"
#include "kit/app.h"
#include "kit/scene.h"
#include "kit/window.h"
#include "ui/resources.h"
#include "ui/root_view.h"

namespace app {

namespace {

// TESSRADROP_STARTUP_PROBE=1 (benchmarks): after the first frame the program writes "painted" on
// standard output; half a second later (activation and focus have settled) it counts the frames of
// two idle seconds, writes them and its resident memory, and quits.
std::function<void()> startupProbe(desktop& d) {
    if (const char* probe = std::getenv("TESSRADROP_STARTUP_PROBE"); !probe || std::string_view(probe) != "1")
        return {};
    return [&d, done = false]() mutable {
        if (std::exchange(done, true)) return;
        std::printf("painted\n");
        std::fflush(stdout);
        QTimer::singleShot(500, [&d] {
            if (!d.win) return;  // closed meanwhile
            const int before = d.win->scene().frames();
            QTimer::singleShot(2000, [&d, before] {
                if (!d.win) return;
                long rssKB = 0;
                std::ifstream status("/proc/self/status");
                for (std::string line; std::getline(status, line);)
                    if (line.starts_with("VmRSS:")) rssKB = std::strtol(line.c_str() + 6, nullptr, 10);
                std::printf("idle-frames %d\nrss-kb %ld\n", d.win->scene().frames() - before, rssKB);
                std::fflush(stdout);
                d.ui->quit();
            });
        });
    };
}

}  // namespace

std::optional<base::Error> runDesktop(int& argc, char** argv) {
    const base::Context ctx = base::Context::withCancel(base::Context());
    struct stopOnExit {
        const base::Context& c;
        ~stopOnExit() { c.cancel(); }
    } stopGuard{ctx};

    kit::App app(argc, argv, {.name = "TessraDrop", .organization = "TessraDrop", .version = TESSRADROP_VERSION});
    // The embedded icons and colours are part of the program: a parse failure stops it here.
    if (auto loaded = ui::loadResources(); !loaded) {
        std::fprintf(stderr, "%s\n", loaded.error().text().c_str());
        std::exit(1);
    }
    std::unique_ptr<desktop> d = newDesktop(app, ctx);
    // The window opens once the run loop has started.
    app.post([&d = *d] {
        openMainWindow(
            d, [&d](kit::Ui& ui) { ui::view(ui, d); }, startupProbe(d));
    });
    const int status = app.exec();
    d->stop();
    d->tasks.wait();  // every task sees the cancelled context and returns promptly
    if (status != 0) return base::Error(fmt::format("界面事件循环异常结束（状态 {}）", status));
    return std::nullopt;
}

}  // namespace app
