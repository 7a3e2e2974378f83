// The main window's wiring: menu, close and quit guards, the closed event and focus.
#include "app/main_window.h"

#include <gtest/gtest.h>

#include "kit/harness.h"
#include "kit/window.h"
#include "pump.h"
#include "support/temp_dir.h"

namespace {

class MainWindow : public ::testing::Test {
protected:
    testsupport::ConfigDir dir;
    base::Context ctx = base::Context::withCancel(base::Context());
    kit::Harness h{[](kit::Ui&) {}, kit::HarnessOptions{.size = {100, 100}}};
    std::unique_ptr<app::desktop> d = app::newDesktop(h.app(), ctx);
    int frames = 0;

    void SetUp() override {
        app::openMainWindow(*d, [this](kit::Ui& ui) {
            ++frames;
            ui.text(d->err);
        });
        h.settle();
    }
    // The window's closed event refers to the record: close it while the record lives.
    void TearDown() override {
        d->uploading = false;
        if (d->win) d->win->close();
        // the polling tasks may be waiting for the interface thread to take a step
        apptest::pumpUntil(h, [&] { return d->tasks.idle(); });
    }
};

TEST_F(MainWindow, OpensWithTheProgramsOptionsAndFocus) {
    ASSERT_NE(d->win, nullptr);
    EXPECT_TRUE(d->focused);
    EXPECT_GT(frames, 0);
    const kit::WindowOptions& o = d->win->options();
    EXPECT_EQ(o.title, "TessraDrop");
    EXPECT_EQ(o.size, (kit::Size{440, 560}));
    EXPECT_EQ(o.minSize, (kit::Size{400, 520}));
    EXPECT_EQ(o.titleBar, kit::TitleBar::HiddenInset);
    EXPECT_EQ(o.backdrop, kit::Backdrop::Sidebar);
    d->win->setFocused(false);
    EXPECT_FALSE(d->focused);
    d->win->setFocused(true);
    EXPECT_TRUE(d->focused);
}

TEST_F(MainWindow, HelpMenuTogglesTheDeveloperOverlay) {
    const auto& menus = h.app().menuBar();
    ASSERT_EQ(menus.size(), 4u);
    EXPECT_EQ(menus[3].title, "帮助");
    ASSERT_EQ(menus[3].items.size(), 2u);
    EXPECT_EQ(menus[3].items[0].text, "检查更新…");
    EXPECT_EQ(menus[3].items[1].text, "开发者功能（Inspector）");
    EXPECT_FALSE(menus[0].items.empty());  // the kit's standard entries
    EXPECT_FALSE(d->win->devToolsVisible());
    h.app().chooseMenuEntry(menus[3].items[1].id);
    EXPECT_TRUE(d->win->devToolsVisible());
    h.app().chooseMenuEntry(menus[3].items[1].id);
    EXPECT_FALSE(d->win->devToolsVisible());
}

TEST_F(MainWindow, CloseAndQuitAreRefusedWhileUploadingWithTheirTexts) {
    d->uploading = true;
    d->win->close();
    EXPECT_FALSE(d->win->isClosed());
    EXPECT_EQ(d->err, "请先取消上传，再关闭窗口");
    h.app().chooseMenuEntry("kit.quit");  // quit from the application menu
    EXPECT_FALSE(h.app().shuttingDown());
    EXPECT_EQ(d->err, "请先取消上传，再退出程序");
    EXPECT_FALSE(ctx.done());
}

TEST_F(MainWindow, ClosingTheWindowCancelsEverythingAndQuits) {
    bool applied = false;
    d->win->close();
    EXPECT_TRUE(ctx.done());
    EXPECT_EQ(d->win, nullptr);
    d->update([&] { applied = true; });  // a late result is not applied
    EXPECT_FALSE(applied);
    h.settle();  // the posted quit runs
    EXPECT_TRUE(h.app().shuttingDown());
}

}  // namespace

namespace {

// A pending login is polled when the window gains focus (the user is back from the browser) and by the
// 3 s ticker; each poll waits for the one before it and for 3 s of the login clock.
TEST_F(MainWindow, APendingLoginIsPolledOnFocusAndByTheTicker) {
    auto clock = app::desktop::Clock::now();
    d->loginClock = [&clock] { return clock; };
    d->newClient = [](const tessra::Settings& s, const tessra::Auth& a) {
        tessra::Client c = tessra::NewClient(s, a);
        c.APIURL = "http://127.0.0.1:1";  // refused at once: each poll ends quickly
        return c;
    };
    d->pending = std::make_shared<const tessra::PendingLogin>(tessra::PendingLogin{.Created = clock});
    const auto polledAt = [&] { return d->loginCheckedAt; };
    const auto settled = [&] { return apptest::pumpUntil(h, [&] { return !d->loginChecking; }); };

    d->win->setFocused(false);
    d->win->setFocused(true);
    EXPECT_EQ(polledAt(), clock) << "polled on focus";
    ASSERT_TRUE(settled());

    const auto first = clock;
    clock += std::chrono::seconds(1);
    d->win->setFocused(false);
    d->win->setFocused(true);
    EXPECT_EQ(polledAt(), first) << "not again within 3 s";

    clock += std::chrono::seconds(2);
    EXPECT_TRUE(apptest::pumpUntil(h, [&] { return polledAt() == clock; })) << "the ticker polls by itself";
    ASSERT_TRUE(settled());
    d->pending.reset();
}

}  // namespace
