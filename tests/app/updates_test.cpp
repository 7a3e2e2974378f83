// The controller's mirrors of the update service: set when the window opens, refreshed by the
// service's change listener until the window closes; the help menu's check.
#include <gtest/gtest.h>

#include "app/main_window.h"
#include "kit/harness.h"
#include "kit/window.h"
#include "pump.h"
#include "support/temp_dir.h"

namespace {

class Updates : public ::testing::Test {
protected:
    testsupport::ConfigDir dir;
    base::Context ctx = base::Context::withCancel(base::Context());
    kit::Harness h{[](kit::Ui&) {}, kit::HarnessOptions{.size = {100, 100}}};
    std::unique_ptr<app::desktop> d = app::newDesktop(h.app(), ctx);
    std::vector<update::Dialog> dialogs;
    std::unique_ptr<update::Service> service;

    void SetUp() override {
        // This test program runs from the build folder: a service that is registered but not usable.
        auto s = update::Service::Register({.appName = "TessraDrop",
                                            .version = "0.1.0",
                                            .feedURL = "https://download.tessra.example/feed.json",
                                            .publicKey = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=",
                                            .post = [this](std::function<void()> step) { h.app().post(std::move(step)); },
                                            .show = [this](update::Dialog dialog) { dialogs.push_back(std::move(dialog)); }});
        ASSERT_TRUE(s) << s.error().text();
        service = std::move(*s);
        service->setAutomaticDownloads(true);
        d->updater = service.get();
        app::openMainWindow(*d, [](kit::Ui&) {});
        h.settle();
    }
    void TearDown() override {
        if (d->win) d->win->close();
        apptest::pumpUntil(h, [&] { return d->tasks.idle(); });
    }
};

TEST_F(Updates, MirrorsFollowTheServiceUntilTheWindowCloses) {
    EXPECT_FALSE(d->updatesEnabled);
    EXPECT_TRUE(d->updateChecks);
    EXPECT_TRUE(d->updateDownloads);
    service->setAutomaticChecks(false);
    EXPECT_TRUE(apptest::pumpUntil(h, [&] { return !d->updateChecks; }));
    d->win->close();
    h.settle();
    service->setAutomaticDownloads(false);
    apptest::pumpFor(h, std::chrono::milliseconds(100));
    EXPECT_TRUE(d->updateDownloads);  // the listener ended with the window
}

TEST_F(Updates, TheHelpMenuChecksWithTheServicesDialogs) {
    h.app().chooseMenuEntry(update::Service::menuEntryID);
    ASSERT_TRUE(apptest::pumpUntil(h, [&] { return !dialogs.empty(); }));
    EXPECT_EQ(dialogs[0].message, "开发运行不支持自动更新，请使用正式安装版。");
}

}  // namespace
