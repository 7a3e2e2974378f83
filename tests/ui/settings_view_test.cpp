// The settings screen: its groups and rows for a signed-in and a signed-out user, developer mode, the
// appearance, and the update controls with their disabled rules and notes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "window_view_fixture.h"

namespace {

// Drives the settings page on the headless harness: a test writes values into the record behind
// `d`, draws a frame, then reads the drawn elements back or clicks them and checks what the record
// became. A value written straight into the record reaches the screen with the next h.frame(), so
// a lookup made before it would see the old page. SetUp selects the page and leaves the user
// signed out; signIn() adds the rows of a signed-in user. The last test builds its own harness
// because it needs a different version string.
class SettingsScreen : public WindowView {
protected:
    void SetUp() override {
        WindowView::SetUp();
        d->page = "settings";
        h.frame();
    }
    // The control named `label` of kind `kind` (a row carries its label's name too).
    std::optional<kit::Found> control(std::string_view label, kit::Kind kind) const {
        // A label alone is ambiguous: "开发模式" names both the row and the toggle inside it, so the
        // matches are filtered by kind and the first one wins.
        for (const kit::Found& f : h.findAll(kit::Query::label(label)))
            if (f.kind == kind) return f;
        return std::nullopt;
    }
    bool disabled(std::string_view label, kit::Kind kind) const {
        auto f = control(label, kind);
        // A missing control is recorded as a failure here and then reported as enabled, so a
        // caller that expects false still fails.
        EXPECT_TRUE(f) << label;
        return f && f->disabled;
    }
    // Writes the token and name straight into the record, then redraws so that the signed-in rows
    // exist for the lookups that follow.
    void signIn() {
        d->state.Auth.Token = "token";
        d->state.Auth.User.Name = "设计师小王";
        h.frame();
    }
};

TEST_F(SettingsScreen, GroupsAndRowsWithTheirAccessibleNames) {
    for (const char* text : {"账号与服务", "外观", "软件更新", "开发模式", "主题", "当前版本", "自动检查更新", "自动下载安装"})
        EXPECT_TRUE(has(kit::Query::text(text))) << text;
    for (const char* row : {"开发模式", "主题", "当前版本", "自动检查更新", "自动下载安装"})
        EXPECT_TRUE(control(row, kit::Kind::Row)) << row;
    for (const char* toggle : {"开发模式", "自动检查更新", "自动下载安装"})
        EXPECT_TRUE(control(toggle, kit::Kind::Toggle)) << toggle;
    // The group title "账号与服务" is on screen too, so this holds because a text query compares the
    // whole text.
    EXPECT_FALSE(has(kit::Query::text("账号")));  // signed out
    EXPECT_TRUE(has(kit::Query::text("v0.0.0")));
    signIn();
    EXPECT_TRUE(control("账号", kit::Kind::Row));
    EXPECT_TRUE(has(kit::Query::text("设计师小王")));
    EXPECT_TRUE(control("退出登录", kit::Kind::Button));
}

TEST_F(SettingsScreen, SigningOutLeavesForTheLoginScreen) {
    signIn();
    h.click(kit::Query::label("退出登录"));
    h.frame();
    EXPECT_TRUE(d->state.Auth.Token.empty());
    EXPECT_EQ(d->page, "");
}

TEST_F(SettingsScreen, FlippingDeveloperModeSignsOutAndSavesTheNewMode) {
    // The order matters: a click flips the mode, so the first pass turns it on from its initial
    // false and the second turns it off again.
    for (const bool mode : {true, false}) {
        // Needed in both passes, because the flip in the pass before has cleared the token.
        signIn();
        d->teamID = "t1";
        // Clicking by position hits the toggle itself; a label query would also match the row
        // around it.
        h.click(control("开发模式", kit::Kind::Toggle)->bounds.center());
        h.frame();
        EXPECT_EQ(d->state.Settings.DeveloperMode, mode);
        EXPECT_TRUE(d->state.Auth.Token.empty());
        EXPECT_TRUE(d->teamID.empty());
        EXPECT_EQ(d->notice, "已切换服务，请重新登录");
        while (d->saving()) h.settle();
        // Read after the loop above has waited for the save; an earlier read could still find the
        // previous mode in the file.
        std::ifstream in(dir.path() / "state.json");
        const std::string saved{std::istreambuf_iterator<char>(in), {}};
        EXPECT_NE(saved.find(mode ? R"("developerMode": true)" : R"("developerMode": false)"), std::string::npos) << saved;
    }
}

TEST_F(SettingsScreen, AnUnknownStoredAppearanceShowsFollowTheSystem) {
    for (const char* stored : {"purple", "", "system"}) {
        d->state.Settings.Theme = stored;
        h.frame();
        EXPECT_TRUE(has(kit::Query::label("跟随系统"))) << stored;
    }
    d->state.Settings.Theme = "dark";
    h.frame();
    EXPECT_TRUE(has(kit::Query::label("深色")));
}

TEST_F(SettingsScreen, EveryControlIsDisabledWhileWorking) {
    signIn();
    // Both update flags are on, so the work in progress is the one reason left for the update
    // controls to be disabled.
    d->updatesEnabled = true;
    d->updateChecks = true;
    // The first pass sets busy alone and the second uploading alone, which shows that either flag
    // is enough.
    for (const bool busy : {true, false}) {
        d->busy = busy;
        d->uploading = !busy;
        h.frame();
        EXPECT_TRUE(disabled("退出登录", kit::Kind::Button));
        EXPECT_TRUE(disabled("开发模式", kit::Kind::Toggle));
        EXPECT_TRUE(disabled("跟随系统", kit::Kind::Pressable));
        EXPECT_TRUE(disabled("检查更新…", kit::Kind::Button));
        EXPECT_TRUE(disabled("自动检查更新", kit::Kind::Toggle));
        EXPECT_TRUE(disabled("自动下载安装", kit::Kind::Toggle));
    }
    d->uploading = false;
    h.frame();
    // The first element spells out std::pair to fix the type of the list; the bare braces after it
    // convert to that type.
    for (auto [label, kind] : {std::pair{"退出登录", kit::Kind::Button}, {"开发模式", kit::Kind::Toggle},
                               {"跟随系统", kit::Kind::Pressable}, {"检查更新…", kit::Kind::Button},
                               {"自动检查更新", kit::Kind::Toggle}, {"自动下载安装", kit::Kind::Toggle}})
        EXPECT_FALSE(disabled(label, kind)) << label;
}

TEST_F(SettingsScreen, DownloadsAreDisabledWhileChecksAreOffButKeepTheirValue) {
    d->updatesEnabled = true;
    d->updateChecks = false;
    d->updateDownloads = true;
    h.frame();
    auto downloads = control("自动下载安装", kit::Kind::Toggle);
    EXPECT_TRUE(downloads->disabled);
    EXPECT_TRUE(downloads->checked);
    EXPECT_FALSE(disabled("自动检查更新", kit::Kind::Toggle));
    // The click lands on the disabled toggle, and the stored true must survive it.
    h.click(downloads->bounds.center());
    h.frame();
    EXPECT_TRUE(d->updateDownloads);
}

TEST_F(SettingsScreen, AnUnusableServiceDisablesTheUpdateControlsWithTheDevelopmentNote) {
    // With checks on, the downloads toggle depends on `usable` alone.
    d->updateChecks = true;
    for (const bool usable : {false, true}) {
        d->updatesEnabled = usable;
        h.frame();
        EXPECT_EQ(disabled("检查更新…", kit::Kind::Button), !usable);
        EXPECT_EQ(disabled("自动检查更新", kit::Kind::Toggle), !usable);
        EXPECT_EQ(disabled("自动下载安装", kit::Kind::Toggle), !usable);
        // The two notes exclude each other: one belongs to an unusable service, the other to a
        // usable one.
        EXPECT_EQ(has(kit::Query::text("开发运行不支持自动更新，请使用正式安装版。")), !usable);
        EXPECT_EQ(has(kit::Query::text("更新安装完成后，下次启动时生效。")), usable);
    }
}

TEST(SettingsVersion, ABuildWithoutAVersionShowsDev) {
    ASSERT_TRUE(ui::loadResources());
    testsupport::ConfigDir dir;
    std::unique_ptr<app::desktop> d;
    // The view tests `d` for null because the record is built from h.app() and so cannot exist
    // before the harness does.
    kit::Harness h([&](kit::Ui& ui) { if (d) ui::view(ui, *d); }, {.version = ""});
    d = app::newDesktop(h.app(), base::Context::withCancel(base::Context()));
    d->win = &h.window();
    d->page = "settings";
    h.frame();
    h.frame();
    EXPECT_TRUE(h.find(kit::Query::text("vdev")));
    // The work is stopped and drained while `h` and `d` both still exist; at the end of the scope
    // `h` is destroyed first, then `d`.
    d->stop();
    while (!d->tasks.idle()) h.settle();
}

}  // namespace
