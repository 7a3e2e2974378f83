// The window content: title bar, back bar, Escape, error banner, notice and footer on every page.
#include "ui/root_view.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/desktop.h"
#include "kit/harness.h"
#include "kit/window.h"
#include "window_view_fixture.h"
#include "ui/resources.h"
#include "ui/selection_popup.h"

namespace {

using kit::Query;

// Drives the whole window through its state: a test writes fields of *d, draws a frame and queries
// the nodes, or clicks and reads the fields back. A changed field shows only after the next frame.
class RootView : public WindowView {
protected:
    // Sets the page directly, without the buttons, so err is not cleared on the way.
    void show(std::string page) {
        d->page = std::move(page);
        h.frame();
    }
};

TEST_F(RootView, TitleBarWithoutInsetsIs44HighAndPadded84And16) {
    const auto title = h.find(Query::text("TessraDrop"));
    ASSERT_TRUE(title);
    const kit::Node* text = h.scene().committed(title->id);
    // The bar has no key of its own, so it is reached as the parent of the title text; parent and
    // first are indices into nodes(). In pad, index 3 is the left side and index 1 the right.
    const kit::Node& bar = h.scene().nodes()[text->parent];
    EXPECT_EQ(bar.size[1], 44);
    EXPECT_EQ(bar.size[0], 440);
    EXPECT_EQ(bar.pad[3], 84);
    EXPECT_EQ(bar.pad[1], 16);
    EXPECT_TRUE(bar.dragRegion);
    EXPECT_EQ(title->fontSize, 16);
    EXPECT_EQ(title->weight, 600);
    // the icon sits first, 20 × 20, at the left padding
    const kit::Node& icon = h.scene().nodes()[bar.first];
    EXPECT_EQ(icon.kind, kit::Kind::Image);
    // The icon is centred vertically: (44 - 20) / 2 = 12.
    EXPECT_EQ(icon.rect(), (kit::Rect{84, 12, 20, 20}));
}

TEST_F(RootView, TitleBarFollowsTheWindowInsets) {
    h.setInsets({.left = 80, .right = 138, .height = 38});
    const kit::Node* text = h.scene().committed(h.find(Query::text("TessraDrop"))->id);
    const kit::Node& bar = h.scene().nodes()[text->parent];
    EXPECT_EQ(bar.size[1], 38);
    // The left padding is the inset plus 12, so 80 gives 92. The right inset of 138 is used as it
    // is, and the inset's height replaces the default 44.
    EXPECT_EQ(bar.pad[3], 92);
    EXPECT_EQ(bar.pad[1], 138);
}

TEST_F(RootView, DeveloperModeShowsTheBadgeAndChangesTheProjectAddress) {
    EXPECT_FALSE(has(Query::text("开发模式")));
    d->projectID = "p42";
    h.frame();
    // Clicked once before and once after the mode changes, so the two opened addresses can be
    // compared: the server is chosen by the setting at the time of the click.
    h.click(Query::label("打开当前项目网页"));
    d->state.Settings.DeveloperMode = true;
    h.frame();
    const auto badge = h.find(Query::text("开发模式"));
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->fontSize, 11);
    EXPECT_EQ(badge->textColor, kit::hex("#7560f5"));  // the palette's accent in the light look
    h.click(Query::label("打开当前项目网页"));
    const auto urls = h.openedUrls();
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls[0], std::get<1>(tessra::Settings{}.Servers()) + "/project/p42");
    EXPECT_EQ(urls[1], "http://localhost:8899/project/p42");
}

TEST_F(RootView, ProjectLinkIsDisabledWithoutAProject) {
    const auto link = h.find(Query::label("打开当前项目网页"));
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->disabled);
    EXPECT_EQ(link->tooltip, "打开当前项目网页");
    // The button is found and clicked although disabled; the click must open nothing.
    h.click(Query::label("打开当前项目网页"));
    EXPECT_TRUE(h.openedUrls().empty());
    EXPECT_TRUE(has(Query::text("项目网页")));
}

TEST_F(RootView, FooterAndBackBarByPage) {
    struct Case {
        const char* page;
        bool footer, settingsButton, backBar;
        const char* title;
    };
    // The empty name is the main page. Settings keeps the footer but drops its own button, and
    // folders has no footer at all.
    const Case cases[] = {
        {"", true, true, false, nullptr},
        {"settings", true, false, true, "设置"},
        {"folders", false, false, true, "选择文件夹"},
        {"progress", true, true, false, nullptr},
        {"result", true, true, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        show(c.page);
        EXPECT_EQ(has(Query::text("项目网页")), c.footer);
        // On the settings page the same word is the title, so the button is searched by label and
        // the title by text.
        EXPECT_EQ(has(Query::label("设置")), c.settingsButton);
        EXPECT_EQ(has(Query::label("返回")), c.backBar);
        if (c.title) {
            EXPECT_TRUE(has(Query::text(c.title)));
        }
    }
}

TEST_F(RootView, VersionInTheFooter) {
    const auto version = h.find(Query::text("v0.0.0"));  // the harness application's version
    ASSERT_TRUE(version);
    EXPECT_EQ(version->fontSize, 11);
}

TEST_F(RootView, BackAndSettingsButtonsChangePageAndClearTheError) {
    d->err = "出错了";
    h.frame();
    // Both ways of changing the page clear the error, so a message does not follow the user to the
    // next page.
    h.click(Query::label("设置"));
    EXPECT_EQ(d->page, "settings");
    EXPECT_EQ(d->err, "");
    d->err = "又出错了";
    h.frame();
    h.click(Query::label("返回"));
    EXPECT_EQ(d->page, "");
    EXPECT_EQ(d->err, "");
}

TEST_F(RootView, BusyDisablesBackAndSettingsAndUploadingDisablesSettings) {
    show("settings");
    d->busy = true;
    h.frame();
    EXPECT_TRUE(h.find(Query::label("返回"))->disabled);
    h.click(Query::label("返回"));
    EXPECT_EQ(d->page, "settings");
    // busy is cleared first, so that uploading alone has to disable the button.
    d->busy = false;
    d->uploading = true;
    show("");
    EXPECT_TRUE(h.find(Query::label("设置"))->disabled);
    h.click(Query::label("设置"));
    EXPECT_EQ(d->page, "");
}

TEST_F(RootView, EscapeLeavesSettingsAndFoldersOnlyWhenFree) {
    struct Case {
        const char* page;
        bool busy, popup;
        const char* after;
    };
    // An open popup is any non-null selector, so one shared object serves every popup case.
    const auto somePopup = std::make_shared<app::selectionPopup>(*d, d->teamID);
    // Escape works only on settings and folders, and there only when the program is not busy and
    // no popup is open. On the other pages it changes nothing.
    const Case cases[] = {
        {"settings", false, false, ""},      {"folders", false, false, ""}, {"settings", true, false, "settings"},
        {"folders", false, true, "folders"}, {"", false, false, ""},        {"progress", false, false, "progress"},
        {"result", false, false, "result"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page) + (c.busy ? " busy" : "") + (c.popup ? " popup" : ""));
        d->busy = c.busy;
        d->selector = c.popup ? somePopup : nullptr;
        d->err = "提示";
        // Draws only after busy, selector and err are set, so the key press meets a window that
        // already knows them.
        show(c.page);
        h.key(kit::Key::Escape);
        EXPECT_EQ(d->page, c.after);
        EXPECT_EQ(d->err.empty(), d->page != c.page);  // leaving clears the error, staying keeps it
    }
    // With no popup and nothing busy, the modifier is the only thing left that can stop Escape.
    d->selector = nullptr;
    d->busy = false;
    show("settings");
    h.key(kit::Key::Escape, {.ctrl = true});  // Escape with a modifier is not the shortcut
    EXPECT_EQ(d->page, "settings");
}

TEST_F(RootView, ErrorBannerAndNotice) {
    d->err = "无法连接服务器";
    d->notice = "已保存";
    h.frame();
    const auto err = h.find(Query::text("无法连接服务器"));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->fontSize, 12);
    const auto notice = h.find(Query::text("已保存"));
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->textColor, kit::hex("#8991a3"));
    // Closing the banner clears err itself and does not just hide the text.
    h.click(Query::label("关闭提示"));
    EXPECT_EQ(d->err, "");
    EXPECT_FALSE(has(Query::text("无法连接服务器")));
    // the result screen reports problems itself: no banner there, and err stays set
    d->err = "上传失败";
    show("result");
    EXPECT_FALSE(has(Query::text("上传失败")));
    EXPECT_EQ(d->err, "上传失败");
}

TEST_F(RootView, BodyRectIsTheBodyColumnOfTheLastFrame) {
    h.frame();
    // fixed body on the progress page: between the 44-high title bar and the 36-high footer
    show("progress");
    // bodyRect describes the last frame's layout, so a second frame is drawn after the page change
    // before it is read. The expected height is 560 - 44 - 36 = 480.
    h.frame();
    EXPECT_EQ(d->bodyRect, (kit::Rect{0, 44, 440, 560 - 44 - 36}));
    // scrolling body (login screen without a token): the column only fits its content
    show("");
    h.frame();
    EXPECT_EQ(d->bodyRect.y, 44);
    // Only an upper bound, because the height follows the content of the page.
    EXPECT_LT(d->bodyRect.h, 560 - 44 - 36);
}

TEST_F(RootView, RootTakesTheWindowBackgroundOrLetsTheBackdropThrough) {
    // Samples a point near the left edge, below the title bar. It is a function so that each call
    // reads the current image after a change of look.
    const auto top = [&] { return h.image().pixelColor(4, 200); };
    EXPECT_EQ(top(), QColor(255, 255, 255));
    h.setDark(true);
    EXPECT_EQ(top(), QColor(0x1e, 0x1e, 0x29));
    // The dark look is still on here, so a fully transparent pixel shows that the backdrop
    // replaces the background colour.
    h.setBackdrop(true);  // following the system on a translucent backdrop: the root lets it through
    EXPECT_EQ(top().alpha(), 0);
}

}  // namespace
