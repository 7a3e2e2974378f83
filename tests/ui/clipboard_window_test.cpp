// Copying a card's address reaches the real clipboard of an X display: the result screen in a real
// window (Qt's xcb platform under Xvfb), its copy button clicked with the pointer, and the address read
// back by another program (xclip), which asks this one for the clipboard while its event loop runs.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/desktop.h"
#include "kit/host_widget.h"
#include "kit/scene.h"
#include "kit/window.h"
#include "ui/resources.h"
#include "ui/root_view.h"

namespace {

int argc = 1;
char name[] = "ui_clipboard_window_tests";
char* argv[] = {name, nullptr};

// Runs the event loop until `done` holds or 20 s have passed.
template <class F>
bool loopUntil(F done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST(ClipboardWindow, CopyPutsTheExactAddressOnTheDisplaysClipboard) {
    if (!std::getenv("DISPLAY") || std::string(std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "") != "xcb")
        GTEST_SKIP() << "needs an X display and QT_QPA_PLATFORM=xcb (ctest runs it under Xvfb)";
    kit::App app(argc, argv, {.name = "ui-clipboard-test", .quitOnLastWindowClosed = false});
    if (QStandardPaths::findExecutable("xclip").isEmpty()) GTEST_SKIP() << "xclip is not installed";
    ASSERT_TRUE(ui::loadResources().has_value());

    base::Context ctx = base::Context::withCancel(base::Context());
    auto d = std::make_unique<app::desktop>(app, ctx, tessra::State{},
                                            axure::Collector{base::http::Client(std::chrono::seconds(5)), {}});
    // an address with a query, an escape and a fragment: what is read back must be exactly this
    const std::string address = "https://tessra.example/project/p1/f2/n1?share=%E5%8E%9F%E5%9E%8B&v=2#页面";
    d->state.Auth.Token = "t";
    d->page = "result";
    d->results = {{.URL = address, .ID = "n1", .Count = 9, .PageCount = 3, .Bytes = 4096, .Name = "官网首页.rp"},
                  {.URL = address + "-other", .ID = "n2", .Name = "其他.rp"}};
    d->uploadTotal = 2;
    kit::Window& w = app.openWindow({.title = "TessraDrop", .size = {440, 560}}, [&](kit::Ui& ui) { ui::view(ui, *d); });
    d->win = &w;

    const kit::Node* button = nullptr;
    ASSERT_TRUE(loopUntil([&] {
        for (const kit::Node& n : w.scene().nodes())
            if (n.label == "复制链接：官网首页.rp" && !n.visual.empty()) button = &n;
        return button != nullptr && w.host()->isVisible();
    })) << "the result screen shows its cards";
    const kit::Point at = button->visual.center();
    QTest::mouseClick(w.host(), Qt::LeftButton, {}, QPoint(static_cast<int>(at.x), static_cast<int>(at.y)));
    ASSERT_TRUE(loopUntil([&] { return d->copiedURL == address; })) << "the click reached the card";

    QProcess xclip;
    xclip.start("xclip", {"-o", "-selection", "clipboard"});
    ASSERT_TRUE(loopUntil([&] { return xclip.state() == QProcess::NotRunning; })) << "xclip answered";
    EXPECT_EQ(xclip.exitCode(), 0) << xclip.readAllStandardError().toStdString();
    EXPECT_EQ(xclip.readAllStandardOutput().toStdString(), address);
    EXPECT_TRUE(loopUntil([&] {
        for (const kit::Node& n : w.scene().nodes())
            if (n.label == "已复制：官网首页.rp") return true;
        return false;
    })) << "the card shows that it was copied";

    d->stop();
    w.close();
    loopUntil([&] { return d->tasks.idle() && app.windows().empty(); });
}

}  // namespace
