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
#include "kit/app.h"
#include "kit/scene.h"
#include "kit/window.h"
#include "ui/resources.h"
#include "ui/root_view.h"

namespace app {

namespace {

constexpr const char* devToolsEntry = "toggleDevTools";

kit::WindowOptions mainWindowOptions() {
    kit::WindowOptions o;
    o.title = "TessraDrop";
    o.size = {440, 560};
    o.minSize = {400, 520};
    o.titleBar = kit::TitleBar::HiddenInset;
    o.titleBarHeight = 44;
    o.windowButtons = {18, 18};
    o.transparent = true;
    o.backdrop = kit::Backdrop::Sidebar;
    o.devTools = true;
    return o;
}

std::vector<kit::MenuDef> applicationMenu() {
    return {
        {kit::MenuRole::App, "", {}},
        {kit::MenuRole::Edit, "", {}},
        {kit::MenuRole::Window, "", {}},
        {kit::MenuRole::Help, "帮助", {{devToolsEntry, "开发者功能（Inspector）"}}},
    };
}

// TESSRADROP_STARTUP_PROBE=1 (benchmarks): after the first frame the program writes "painted" on
// standard output; half a second later (activation and focus have settled) it counts the frames of
// two idle seconds, writes them and its resident memory, and quits.
void startupProbe(desktop& d, kit::WindowEvents& events) {
    if (const char* probe = std::getenv("TESSRADROP_STARTUP_PROBE"); !probe || std::string_view(probe) != "1") return;
    events.painted = [&d, done = false]() mutable {
        if (std::exchange(done, true)) return;
        std::printf("painted\n");
        std::fflush(stdout);
        QTimer::singleShot(500, [&d] {
            const int before = d.win->scene().frames();
            QTimer::singleShot(2000, [&d, before] {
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

// Runs once the application is ready, on the interface thread.
void ready(desktop& d) {
    kit::App& app = *d.ui;
    app.setMenuBar(applicationMenu(), [&d](std::string_view id) {
        if (id == devToolsEntry && d.win) d.win->setDevToolsVisible(!d.win->devToolsVisible());
    });
    kit::WindowEvents events;
    events.closeRequested = [&d] { return d.closeRequested(); };
    events.closed = [&d, &app] {
        d.stop();  // cancels every background task and request in flight
        app.post([&app] { app.quit(); });
    };
    events.focusChanged = [&d](bool focused) { d.focused = focused; };
    startupProbe(d, events);
    d.win = &app.openWindow(
        mainWindowOptions(), [&d](kit::Ui& ui) { ui::view(ui, d); }, std::move(events));
    d.focused = true;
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
    app.quitRequested = [&d = *d] { return d.quitRequested(); };
    app.post([&d = *d] { ready(d); });
    const int status = app.exec();
    d->stop();
    d->tasks.wait();  // every task sees the cancelled context and returns promptly
    if (status != 0) return base::Error(fmt::format("界面事件循环异常结束（状态 {}）", status));
    return std::nullopt;
}

}  // namespace app
