// The application runtime: frame scheduling, the UI-thread queue and shutdown.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QPainter>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "kit/harness.h"
#include "kit/host_widget.h"
#include "kit/painting_thread.h"
#include "kit/text.h"
#include "kit/window.h"

namespace {

using namespace kit;

// Arguments for an application that makes or reuses the process's Qt application.
int testArgc = 1;
char testName[] = "runtime-test";
char* testArgv[] = {testName, nullptr};

TEST(Runtime, RedrawRequestsFromManyThreadsCoalesceIntoOneFrame) {
    Harness h([](Ui& ui) { ui.text("x"); }, {.size = {100, 100}});
    const int before = h.frames();
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) h.app().redraw();
        });
    threads.clear();
    h.settle();
    EXPECT_EQ(h.frames() - before, 1);
}

// A posted task redraws every window, as an update of the record; one posted to redraw nothing
// (a periodic check that found nothing to do) runs no frame, from a worker or on the UI thread.
TEST(Runtime, PostedTasksRedrawUnlessTheyAskForNothing) {
    Harness h([](Ui& ui) { ui.text("x"); }, {.size = {100, 100}});
    h.settle();
    const int before = h.frames();
    std::atomic<int> ran{0};
    const auto fromWorker = [&](AfterTask after) {
        const int expected = ran + 1;
        std::jthread worker([&] { h.app().postAndWait([&] { ++ran; }, after); });
        while (ran < expected) h.settle();  // the harness drains the queue
    };
    fromWorker(AfterTask::Nothing);
    h.app().postAndWait([&] { ++ran; }, AfterTask::Nothing);
    h.settle();
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(h.frames(), before);
    fromWorker(AfterTask::RedrawAll);
    h.settle();
    EXPECT_EQ(h.frames(), before + 1);
}

TEST(Runtime, IdleWindowRunsNoFramesAndAnimationStops) {
    bool spinning = true;
    Harness h(
        [&](Ui& ui) {
            if (spinning) ui.spinner();
        },
        {.size = {100, 100}});
    const int a = h.frames();
    h.advance(0.5);
    EXPECT_GE(h.frames() - a, 25);  // animates at 60 Hz while the spinner is shown
    spinning = false;
    h.frame();
    const int b = h.frames();
    h.advance(5);
    EXPECT_EQ(h.frames(), b);
    EXPECT_TRUE(h.idle());
}

// A view that changes, while a frame is built, state it reads itself asks for the next frame at once:
// without it the window would rest on the old picture until something else redrew it.
TEST(Runtime, AFrameThatChangesWhatTheViewReadsIsFollowedAtOnce) {
    for (const bool followUp : {false, true}) {
        SCOPED_TRACE(followUp ? "with followUp" : "without");
        std::string page = "progress";
        std::vector<std::string> drawn;
        Harness h(
            [&](Ui& ui) {
                drawn.push_back(page);
                ui.text(page);
                if (page == "progress" && drawn.size() > 1) {
                    page = "result";
                    if (followUp) ui.followUp();
                }
            },
            {.size = {100, 100}});
        h.scene().requestFrame();
        h.scene().runFrame();
        EXPECT_EQ(page, "result");
        EXPECT_EQ(h.scene().framePending(), followUp);
        EXPECT_EQ(h.scene().pendingFor(FrameCause::FollowUp), followUp);
        h.settle();
        EXPECT_EQ(drawn.back(), followUp ? "result" : "progress") << "what the window shows";
        EXPECT_TRUE(h.idle());
    }
}

TEST(Runtime, ReducedMotionStopsBuiltInAnimation) {
    Harness h([](Ui& ui) { ui.spinner(); }, {.size = {100, 100}, .reducedMotion = true});
    const int n = h.frames();
    h.advance(1);
    EXPECT_EQ(h.frames(), n);
}

TEST(Runtime, PostedTasksRunOnTheUiThreadBeforeTheNextFrame) {
    int value = 0;
    Harness h(
        [&](Ui& ui) {
            ui.key("v");
            ui.text(std::to_string(value));
        },
        {.size = {100, 100}});
    std::thread worker([&] { h.app().post([&] { value = 42; }); });
    worker.join();
    h.settle();
    EXPECT_EQ(h.find(Query::key("v"))->visibleText, "42");
}

// Workers blocked in postAndWait are released when the application shuts down, and later calls
// return false at once.
TEST(Runtime, PostAndWaitNeverDeadlocksAtShutdown) {
    for (int round = 0; round < 5; ++round) {
        App app(testArgc, testArgv, {.name = "runtime-test"});
        std::atomic<int> ran{0};
        std::atomic<int> finished{0};
        std::vector<std::jthread> workers;
        for (int w = 0; w < 8; ++w)
            workers.emplace_back([&] {
                while (app.postAndWait([&] { ++ran; })) {
                }
                ++finished;
            });
        QTimer::singleShot(20 + round * 5, [&] { app.quit(); });
        app.exec();
        workers.clear();  // joins: every worker returned
        EXPECT_EQ(finished, 8);
        EXPECT_GT(ran, 0);
        EXPECT_TRUE(app.shuttingDown());
        EXPECT_FALSE(app.postAndWait([] {}));
        EXPECT_TRUE(app.stopToken().stop_requested());
    }
}

TEST(Runtime, QuitCanBeRefused) {
    App app(testArgc, testArgv, {.name = "runtime-test"});
    bool allow = false;
    int asked = 0;
    app.quitRequested = [&] {
        ++asked;
        return allow;
    };
    app.quit();
    EXPECT_FALSE(app.shuttingDown());
    allow = true;
    app.quit();
    EXPECT_TRUE(app.shuttingDown());
    EXPECT_EQ(asked, 2);
}

TEST(Runtime, WindowCloseCanBeRefusedAndClosedRunsOnce) {
    Harness h([](Ui& ui) { ui.text("main"); }, {.size = {100, 100}});
    bool allow = false;
    int closed = 0;
    Window& w = h.app().openWindow({.title = "second"}, [](Ui& ui) { ui.text("second"); },
                                   {.closeRequested = [&] { return allow; }, .closed = [&] { ++closed; }});
    w.close();
    EXPECT_FALSE(w.isClosed());
    allow = true;
    w.close();
    w.close();
    EXPECT_EQ(closed, 1);
}

TEST(Runtime, UrlsAndClipboardGoThroughTheApplication) {
    Harness h(
        [](Ui& ui) {
            if (ui.pressable().size(20, 20).label("open").clicked()) {
                ui.app().openUrl("https://example.com/project/1");
                ui.app().setClipboardText("复制的文字");
            }
        },
        {.size = {100, 100}});
    h.click(Query::label("open"));
    EXPECT_EQ(h.openedUrls(), (std::vector<std::string>{"https://example.com/project/1"}));
    EXPECT_EQ(h.app().clipboardText(), "复制的文字");
}

// Opening an address can fail; the reason reaches the view's callback in words a user can read, and
// the harness makes it fail on request.
TEST(Runtime, OpeningAnAddressCanFailWithAReason) {
    std::vector<std::string> failures;
    Harness h(
        [&](Ui& ui) {
            if (ui.pressable().size(20, 20).label("open").clicked())
                ui.app().openUrl("https://example.com/", [&](std::string_view why) { failures.emplace_back(why); });
        },
        {.size = {100, 100}, .openUrlError = "没有可用的浏览器"});
    h.click(Query::label("open"));
    EXPECT_EQ(failures, (std::vector<std::string>{"没有可用的浏览器"}));
    EXPECT_TRUE(h.openedUrls().empty());
    h.setOpenUrlError("");
    h.click(Query::label("open"));
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_EQ(h.openedUrls(), (std::vector<std::string>{"https://example.com/"}));
}

// The fonts begin loading on the painting thread as the application starts, and the caller goes on
// at once; the first work handed to that thread runs there after them, never beside or instead of them.
TEST(Runtime, WorkBegunOnThePaintingThreadEndsBeforeTheNextWorkThere) {
    Harness h([](Ui&) {}, {.size = {10, 10}});  // the application
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> begunEnded{false};
    std::thread::id begunOn, nextOn;
    beginOnPaintingThread([&, released] {
        released.wait();  // returning from beginOnPaintingThread must not wait for this
        begunOn = std::this_thread::get_id();
        begunEnded = true;
    });
    std::jthread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the next work is handed over meanwhile
        release.set_value();
    });
    bool endedBeforeNext = false;
    onPaintingThread([&] {
        endedBeforeNext = begunEnded;
        nextOn = std::this_thread::get_id();
    });
    EXPECT_TRUE(endedBeforeNext);
    EXPECT_EQ(begunOn, nextOn);
}

// Qt's font caches (and FreeType's faces under them) belong to the thread that filled them. Frames are
// painted on a thread of Qt's pool, whose idle threads end after its expiry time (30 s; 10 ms here),
// while the kit keeps laid-out texts, and the fonts they hold, from frame to frame. A text laid out
// while painting and painted again after such an idle must not reach into caches that have gone.
TEST(Runtime, TextPaintsAgainAfterThePoolsIdleThreadsExpire) {
    Harness h([](Ui&) {}, {.size = {10, 10}});  // the application
    QThreadPool* pool = QThreadPool::globalInstance();
    const int expiry = pool->expiryTimeout();
    pool->setExpiryTimeout(10);
    TextCache texts;
    QImage image(200, 120, QImage::Format_ARGB32_Premultiplied);
    for (int round = 0; round < 6; ++round) {
        image.fill(Qt::white);
        onPaintingThread([&] {
            QPainter p(&image);
            texts.paint(p, {0, 0, 200, 120}, "Signing in through the browser keeps this text", 14, 400, false,
                        Color::rgba(0, 0, 0));
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(80));  // an idle painting thread ends
    }
    pool->setExpiryTimeout(expiry);
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) dark += image.pixelColor(x, y).lightness() < 128;
    EXPECT_GT(dark, 50) << "the text was painted";
}

#if defined(__linux__)
// The font files mapped into the process now (FreeType maps a file once for each thread's fonts).
int fontFileMappings() {
    std::ifstream maps("/proc/self/maps");
    int n = 0;
    for (std::string line; std::getline(maps, line);)
        n += line.ends_with(".ttc") || line.ends_with(".ttf") || line.ends_with(".otf");
    return n;
}

// Text is measured with the fonts it is painted with: a thread that measures opens no fonts of its own.
TEST(Runtime, MeasuringTextOpensNoFontsOfTheMeasuringThread) {
    Harness h([](Ui& ui) { ui.text("网页授权登录 Tessra Drop").fontSize(13); }, {.size = {300, 60}});
    ASSERT_GT(fontFileMappings(), 0) << "the frame's text was painted from a font file";
    const int painted = fontFileMappings();
    int measuring = 0;
    float width = 0;
    std::thread([&] {  // a thread with no font caches yet
        TextCache texts;
        width = texts.naturalWidth("网页授权登录 Tessra Drop", 13, 400);
        measuring = fontFileMappings();  // before the thread ends and its fonts with it
    }).join();
    EXPECT_GT(width, 100);
    EXPECT_EQ(measuring, painted);
}
#endif

TEST(Runtime, RenderedFrameHasTheDevicePixelSizeAndThemeBackground) {
    Harness h([](Ui& ui) { ui.box().size(10, 10); }, {.size = {440, 560}, .scale = 2});
    EXPECT_EQ(h.image().width(), 880);
    EXPECT_EQ(h.image().height(), 1120);
    const QColor bg = h.image().pixelColor(500, 900);
    EXPECT_EQ(bg, QColor(0xF5, 0xF6, 0xF8));
    h.setDark(true);
    EXPECT_EQ(h.image().pixelColor(500, 900), QColor(0x1B, 0x1D, 0x22));
    h.setBackdrop(true);  // the backdrop shows through: nothing painted
    EXPECT_EQ(h.image().pixelColor(500, 900).alpha(), 0);
}

}  // namespace

namespace {

// A real window (Qt's offscreen platform) paints its first frame without any further request.
TEST(Runtime, RealWindowPaintsItsFirstFrame) {
    kit::App app(testArgc, testArgv, {.name = "runtime-test"});
    kit::Window& w = app.openWindow({.title = "first", .size = {120, 80}}, [](kit::Ui& ui) { ui.text("你好"); });
    for (int i = 0; i < 50 && w.scene().frames() == 0; ++i) QCoreApplication::processEvents();
    EXPECT_GE(w.scene().frames(), 1);
    EXPECT_FALSE(w.scene().framePending());
    EXPECT_EQ(w.scene().image().width(), static_cast<int>(120 * w.scale()));
}

// On a desktop an address that is no address is refused with a Chinese reason.
TEST(Runtime, InvalidAddressIsRefusedInChinese) {
    kit::App app(testArgc, testArgv, {.name = "runtime-test"});
    std::string why;
    app.openUrl("http://[::1", [&](std::string_view e) { why = e; });
    EXPECT_EQ(why, "地址无效");
}

// A popup is a translucent window of its own: the content takes the rounded shape and casts a shadow
// into a margin around it, and the owner is its transient parent (Wayland places it by that).
TEST(Runtime, PopupIsRoundedWithAShadowAndKnowsItsOwner) {
    kit::App app(testArgc, testArgv, {.name = "runtime-test"});
    kit::Window& w = app.openWindow({.title = "owner", .size = {300, 200}}, [](kit::Ui& ui) { ui.text("主窗口"); });
    kit::Popup p = app.openPopup(w, {.anchor = {20, 20, 60, 24}, .width = 120, .height = 80, .cornerRadius = 10},
                                 [](kit::Ui& ui) { ui.box().fill().background(kit::Color::rgba(255, 0, 0)); });
    kit::Window* pw = p.window();
    ASSERT_NE(pw, nullptr);
    for (int i = 0; i < 50 && (pw->scene().frames() == 0 || pw->scene().framePending()); ++i)
        QCoreApplication::processEvents();
    kit::HostWidget* host = pw->host();
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(host->testAttribute(Qt::WA_TranslucentBackground));
    ASSERT_NE(host->windowHandle(), nullptr);
    EXPECT_EQ(host->windowHandle()->transientParent(), w.host()->windowHandle());
    EXPECT_EQ(pw->size(), (kit::Size{120, 80}));  // the content; the window is larger by the margin

    const QImage img = host->grab().toImage();
    const int m = (img.width() / static_cast<int>(host->devicePixelRatioF()) - 120) / 2;
    ASSERT_GT(m, 0);
    const float s = static_cast<float>(img.width()) / static_cast<float>(host->width());
    auto at = [&](int x, int y) { return img.pixelColor(static_cast<int>(x * s), static_cast<int>(y * s)); };
    EXPECT_EQ(at(m + 60, m + 40), QColor(255, 0, 0));  // the content
    EXPECT_LT(at(m, m).alpha(), 128);                    // a rounded corner lets the desktop through
    EXPECT_EQ(at(0, 0).alpha(), 0);                      // the far corner of the margin
    EXPECT_GT(at(m + 60, m + 80 + 6).alpha(), 0);        // the shadow falls below the content
    EXPECT_LT(at(m + 60, m + 80 + 6).alpha(), 255);
}

// Glass is kept between frames while nothing beneath it changes; a change beneath it shows at once,
// exactly as a first paint of the same screen shows it.
TEST(Runtime, GlassFollowsWhatLiesBeneathIt) {
    using namespace kit;
    Color under = Color::rgba(40, 120, 220);
    bool hoverWash = false;
    auto view = [&](Ui& ui) {
        ui.box().size(200, 120)([&] {
            ui.box().size(120, 120).background(under);
            ui.column().size(180, 60).padding(10).radius(12).glass(
                {.style = GlassStyle::Regular, .tint = Color::rgba(0, 0, 0, 10), .interactive = hoverWash});
        });
    };
    Harness h(view, {.size = {200, 120}, .scale = 2});
    const QImage first = h.image().copy();
    h.frame();
    EXPECT_TRUE(imagesMatch(h.image(), first, 0));
    under = Color::rgba(230, 60, 40);
    h.frame();
    EXPECT_FALSE(imagesMatch(h.image(), first, 0));
    Harness fresh(view, {.size = {200, 120}, .scale = 2});
    EXPECT_TRUE(imagesMatch(h.image(), fresh.image(), 0));
    // the element's own hover wash is not kept with the material
    hoverWash = true;
    h.move({100, 30});
    const QColor washed = h.image().pixelColor(200, 60);
    h.move({199, 119});
    EXPECT_NE(h.image().pixelColor(200, 60), washed);
    EXPECT_TRUE(imagesMatch(h.image(), fresh.image(), 0));
}

// The application menu's shortcuts work before its menu was ever shown.
TEST(Runtime, MenuShortcutsWorkFromTheStart) {
    kit::App app(testArgc, testArgv, {.name = "runtime-test"});
    std::vector<std::string> chosen;
    app.setMenuBar({{kit::MenuRole::File, "文件", {{"reload", "重新检测", "Ctrl+R"}}}},
                   [&](std::string_view id) { chosen.emplace_back(id); });
    kit::Window& w = app.openWindow({.title = "keys", .size = {120, 80}}, [](kit::Ui& ui) { ui.text("键"); });
    QWidget* host = w.host();
    ASSERT_NE(host, nullptr);
    host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host));
    QTest::keyClick(host, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(chosen, (std::vector<std::string>{"reload"}));
}

// A wide photo covers an avatar's circle with its middle: nothing is squeezed.
TEST(Runtime, AvatarPhotoCoversItsCircle) {
    using namespace kit;
    QImage wide(300, 100, QImage::Format_RGB32);
    QPainter p(&wide);
    p.fillRect(0, 0, 100, 100, Qt::red);
    p.fillRect(100, 0, 100, 100, Qt::green);
    p.fillRect(200, 0, 100, 100, Qt::blue);
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    wide.save(&buffer, "PNG");
    const auto photo = decodeImage(std::string_view(png.constData(), static_cast<std::size_t>(png.size())));
    ASSERT_TRUE(photo.has_value());
    Harness h([&](Ui& ui) { ui.avatar("张三", &*photo).size(40, 40); }, {.size = {40, 40}, .scale = 1});
    for (const int x : {6, 20, 34}) EXPECT_EQ(h.image().pixelColor(x, 20), QColor(Qt::green)) << x;
}

// Borders that differ by side follow the rounded corners: nothing is painted outside the shape.
TEST(Runtime, SideBorderStaysInsideRoundedCorners) {
    using namespace kit;
    Harness h([](Ui& ui) { ui.box().size(40, 40).radius(12).borderLeft(4, Color::rgba(255, 0, 0)); },
              {.size = {60, 60}, .scale = 1});
    const QImage& img = h.image();
    EXPECT_NE(img.pixelColor(1, 20), QColor(0xF5, 0xF6, 0xF8));  // the left band, mid-height
    EXPECT_EQ(img.pixelColor(0, 0), QColor(0xF5, 0xF6, 0xF8));   // the rounded corner stays empty
    EXPECT_EQ(img.pixelColor(0, 39), QColor(0xF5, 0xF6, 0xF8));
}

}  // namespace

namespace {

TEST(Runtime, WindowOptionsReachTheHost) {
    kit::App app(testArgc, testArgv, {.name = "runtime-test"});
    kit::Window& w = app.openWindow({.title = "TessraDrop",
                                     .size = {440, 560},
                                     .minSize = {400, 520},
                                     .titleBar = kit::TitleBar::HiddenInset,
                                     .titleBarHeight = 44},
                                    [](kit::Ui& ui) { ui.text("x"); });
    ASSERT_NE(w.host(), nullptr);
    EXPECT_EQ(w.host()->minimumSize(), QSize(400, 520));
    EXPECT_EQ(w.host()->windowTitle(), "TessraDrop");
    EXPECT_TRUE(w.host()->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(w.titleBarInsets().height, 44);
    w.host()->resize(300, 300);  // the minimum holds
    EXPECT_GE(w.host()->width(), 400);
    EXPECT_GE(w.host()->height(), 520);
}

}  // namespace

namespace {

// A draw callback paints in window coordinates inside its element, with the element's opacity.
TEST(Runtime, DrawCallbackPaintsTheElementsRectangle) {
    using namespace kit;
    Rect seen;
    Harness h(
        [&](Ui& ui) {
            ui.column().padding(10)([&] {
                ui.box().size(40, 20).opacity(0.5f).draw([&seen](Painter& p, Rect r) {
                    seen = r;
                    p.fillRect(r, Color::rgba(255, 0, 0));
                    Path tri;
                    tri.moveTo({r.x, r.y}).lineTo({r.right(), r.y}).lineTo({r.x, r.bottom()}).close();
                    p.fillPath(tri, Color::rgba(0, 0, 255));
                });
            });
        },
        {.size = {100, 100}, .scale = 1});
    EXPECT_EQ(seen, (Rect{10, 10, 40, 20}));
    const QColor corner = h.image().pixelColor(12, 12);  // the triangle, half transparent over the page
    const QColor lower = h.image().pixelColor(47, 27);   // the red fill below the diagonal
    EXPECT_GT(corner.blue(), 180);                       // blue at half strength over the half-strength red
    EXPECT_LT(corner.red(), 150);
    EXPECT_GT(lower.red(), 240);
    EXPECT_GT(lower.green(), 100);  // mixed with the light background at opacity 0.5
}

}  // namespace

namespace {

// Cached shadows are told apart by every byte of their colour: a shadow whose alpha changes repaints.
TEST(Runtime, ShadowOfAnotherColourIsNotTakenFromTheCache) {
    using namespace kit;
    int alpha = 10;  // 10 and 30 differ only in bits a float key of the packed colour loses
    Harness h(
        [&](Ui& ui) {
            ui.column().padding(20)([&] {
                ui.box()
                    .size(40, 40)
                    .background(Color::rgba(255, 255, 255))
                    .shadow({.x = 0, .y = 6, .blur = 4, .spread = 0, .color = Color::rgba(32, 38, 54, alpha)});
            });
        },
        {.size = {100, 100}, .scale = 1});
    const QColor light = h.image().pixelColor(40, 62);  // under the box, in the shadow
    alpha = 30;
    h.frame();
    const QColor dark = h.image().pixelColor(40, 62);
    EXPECT_LT(dark.lightness(), light.lightness() - 2);
}

}  // namespace
