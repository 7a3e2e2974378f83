#include "main/run_desktop.h"

#include <chrono>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

namespace app {

namespace {

// Half a second after the first scan for previews has answered (its answer changes the screen),
// counts the frames of two idle seconds, writes them and the resident memory, and quits. A scan that
// begins meanwhile or a change of focus (the window is activated late on a slow machine, and gaining
// focus starts a scan) is not idleness: the count starts again, a few times at most. A scan ends
// within its own deadline.
void countIdleFrames(desktop& d, int attempts = 5) {
    if (!d.win) return;  // closed meanwhile
    if (d.scanning) {
        QTimer::singleShot(50, [&d, attempts] { countIdleFrames(d, attempts); });
        return;
    }
    QTimer::singleShot(500, [&d, attempts] {
        if (!d.win) return;
        const int before = d.win->scene().frames(), events = d.scansStarted + d.focusChanges;
        QTimer::singleShot(2000, [&d, attempts, before, events] {
            if (!d.win) return;
            if (d.scansStarted + d.focusChanges != events && attempts > 1) return countIdleFrames(d, attempts - 1);
            long rssKB = 0;
            std::ifstream status("/proc/self/status");
            for (std::string line; std::getline(status, line);)
                if (line.starts_with("VmRSS:")) rssKB = std::strtol(line.c_str() + 6, nullptr, 10);
            std::printf("idle-frames %d\nrss-kb %ld\n", d.win->scene().frames() - before, rssKB);
            std::fflush(stdout);
            d.ui->quit();
        });
    });
}

// TESSRADROP_STARTUP_PROBE=1 (benchmarks and tests): after the first frame the program writes
// "painted" on standard output, then the idle frames and resident memory (countIdleFrames), and quits.
std::function<void()> startupProbe(desktop& d) {
    if (const char* probe = std::getenv("TESSRADROP_STARTUP_PROBE"); !probe || std::string_view(probe) != "1")
        return {};
    return [&d, done = false]() mutable {
        if (std::exchange(done, true)) return;
        std::printf("painted\n");
        std::fflush(stdout);
        countIdleFrames(d);
    };
}

// Qt ends the process with an abort and an English message when it cannot start its platform (no
// display to connect to, say). While the application object is made, such a fatal message becomes the
// program's own start-up failure: a Chinese error and exit status 1. Qt's other messages of that moment
// (English explanations of the same failure) are held and passed on once the start has succeeded.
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
