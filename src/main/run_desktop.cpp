#include "main/run_desktop.h"

#include <chrono>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <QString>
#include <QTimer>
#include <QtGlobal>

#include "app/desktop.h"
#include "app/main_window.h"
#include "kit/app.h"
#include "kit/scene.h"
#include "kit/window.h"
#include "ui/resources.h"
#include "ui/root_view.h"
#include "update/dialogs.h"
#include "update/service.h"

namespace app {

namespace {

// Watches the idle window once it has settled: the first scan for previews has answered and its
// frames have run (nothing pending, nothing animating). For two periods of the login poll, the
// shortest of the program's tickers, it counts the frames that the program itself asked for; input
// and the window system (a late activation, a resize) are the outside world's and are reported apart.
// A scan or a change of focus in that span is not idleness: the watch starts again at the next settled
// frame, a few times at most. Then it writes the counts and the resident memory, and quits.
class idleProbe {
public:
    explicit idleProbe(desktop& d) : d_(d) {}

    // After every frame of the main window.
    void framePainted() {
        if (!std::exchange(announced_, true)) {
            std::printf("painted\n");
            std::fflush(stdout);
        }
        if (watching_ || d_.scanning || d_.scansStarted == 0) return;
        const kit::Scene& scene = d_.win->scene();
        if (scene.framePending() || scene.animating()) return;
        watching_ = true;
        events_ = d_.scansStarted + d_.focusChanges;
        for (int c = 0; c < kit::frameCauseCount; ++c) before_[c] = scene.framesFor(static_cast<kit::FrameCause>(c));
        QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(2 * d_.timing.loginPoll), [this] { report(); });
    }

private:
    void report() {
        if (!d_.win) return;  // closed meanwhile
        watching_ = false;
        if (d_.scansStarted + d_.focusChanges != events_ && --attempts_ > 0) return;  // watched anew
        const kit::Scene& scene = d_.win->scene();
        int programFrames = 0;
        std::string causes;
        for (int c = 0; c < kit::frameCauseCount; ++c) {
            const auto cause = static_cast<kit::FrameCause>(c);
            const int frames = scene.framesFor(cause) - before_[c] + (scene.pendingFor(cause) ? 1 : 0);
            if (kit::programCause(cause)) programFrames += frames;
            causes += fmt::format(" {}={}", kit::frameCauseName(cause), frames);
        }
        long rssKB = 0;
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("VmRSS:")) rssKB = std::strtol(line.c_str() + 6, nullptr, 10);
        std::printf("idle-frames %d\nidle-causes%s\nrss-kb %ld\n", programFrames, causes.c_str(), rssKB);
        std::fflush(stdout);
        d_.ui->quit();
    }

    desktop& d_;
    bool announced_ = false, watching_ = false;
    int attempts_ = 5, events_ = 0;
    int before_[kit::frameCauseCount] = {};
};

// TESSRADROP_STARTUP_PROBE=1 (benchmarks and tests): after the first frame the program writes
// "painted" on standard output, then what the idle window drew (idleProbe), and quits.
std::function<void()> startupProbe(desktop& d) {
    if (const char* probe = std::getenv("TESSRADROP_STARTUP_PROBE"); !probe || std::string_view(probe) != "1")
        return {};
    return [probe = std::make_shared<idleProbe>(d)] { probe->framePainted(); };
}

// Qt ends the process with an abort and an English message when it cannot start its platform (no
// display to connect to, say). While the application object is made, such a fatal message becomes the
// program's own start-up failure: a Chinese error and exit status 1, followed by Qt's own words of that
// moment (one "Qt：" line each), which say what exactly failed. Without a failure Qt's messages of that
// moment are held and passed on once the start has succeeded.
class startupMessages {
public:
    startupMessages() { previous_ = qInstallMessageHandler(&startupMessages::handle); }
    ~startupMessages() {
        qInstallMessageHandler(previous_);
        for (const auto& [type, text] : held_) qt_message_output(type, QMessageLogContext(), text);
        held_.clear();
    }
    startupMessages(const startupMessages&) = delete;
    startupMessages& operator=(const startupMessages&) = delete;

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtFatalMsg) {
            std::fputs("无法启动图形界面：没有可用的显示。请在桌面环境中运行，或使用 -inspect / -collect 命令行选项。\n", stderr);
            held_.emplace_back(type, text);
            for (const auto& held : held_) std::fprintf(stderr, "Qt：%s\n", held.second.toLocal8Bit().constData());
            std::fflush(stderr);
            std::_Exit(1);  // Qt is half set up: nothing of it may run any more
        }
        held_.emplace_back(type, text);
    }

    static inline QtMessageHandler previous_ = nullptr;
    static inline std::vector<std::pair<QtMsgType, QString>> held_;
};

}  // namespace

std::optional<base::Error> runDesktop(int& argc, char** argv) {
    const base::Context ctx = base::Context::withCancel(base::Context());
    struct stopOnExit {
        const base::Context& c;
        ~stopOnExit() { c.cancel(); }
    } stopGuard{ctx};

    std::optional<startupMessages> starting(std::in_place);
    kit::App app(argc, argv, {.name = "TessraDrop", .organization = "TessraDrop", .version = TESSRADROP_VERSION});
    starting.reset();
    // The embedded icons and colours are part of the program: a parse failure stops it here.
    if (auto loaded = ui::loadResources(); !loaded) {
        std::fprintf(stderr, "%s\n", loaded.error().text().c_str());
        std::exit(1);
    }
    std::unique_ptr<desktop> d;
    // The update service, registered before the run loop; a failure ends the process. An update staged
    // by an earlier run is swapped in now and the new program started in this one's place.
    update::DialogHost dialogs(app, [&d] { return d ? d->win : nullptr; });
    auto updater = update::Service::Register({
        .appName = "TessraDrop",
        .version = TESSRADROP_VERSION,
        .feedURL = TESSRA_UPDATE_FEED,
        .publicKey = TESSRA_UPDATE_PUBLIC_KEY,
#ifdef NDEBUG
        .requireHttps = true,
#else
        .requireHttps = false,  // a debug build may try a feed of a local devservice
#endif
        .post = [&app](std::function<void()> step) { app.post(std::move(step)); },
        .show = [&dialogs](update::Dialog dialog) { dialogs.show(std::move(dialog)); },
    });
    if (!updater) {
        std::fprintf(stderr, "%s\n", updater.error().text().c_str());
        std::exit(1);
    }
    if (auto swapped = (*updater)->swapAtStart(argv); !swapped) std::fprintf(stderr, "%s\n", swapped.error().text().c_str());
    d = newDesktop(app, ctx);
    d->updater = updater->get();
    (*updater)->start(ctx);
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
