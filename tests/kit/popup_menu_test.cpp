// Popups anchored to an element, and drop-down menus on a button.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kit/harness.h"
#include "kit/window.h"

namespace {

using namespace kit;

// Drives popups and a button's menu through the test harness and checks where they open, how they
// close, how a choice gets back and which theme they use. The picker's view and its owner's view
// share one state record, which must outlive the popup. The picker stores the chosen index and
// closes itself; the owner's next frame takes that index out and makes it the selection. The menu
// needs no such record, since its items report a choice through their return value.
struct Picker {
    Popup popup;
    int highlighted = 0;
    std::optional<int> chosen;
    int closedCalls = 0;
};

void pickerView(Ui& ui, Picker& st, const std::vector<std::string>& options) {
    const int n = static_cast<int>(options.size());
    // The highlight stops at both ends instead of wrapping: with three options, Down on index 2
    // stays at 2.
    if (ui.keyPressed(Key::Down)) st.highlighted = std::min(st.highlighted + 1, n - 1);
    if (ui.keyPressed(Key::Up)) st.highlighted = std::max(st.highlighted - 1, 0);
    // Enter and a row click both set this flag, so the choice is stored and the popup closed in
    // one place, after the rows are built.
    bool choose = ui.keyPressed(Key::Enter);
    ui.vscroll().fill().padding(4).gap(2)([&] {
        for (int i = 0; i < n; ++i) {
            ui.key(i);
            El row = ui.pressable().fillWidth().height(28).padding(0, 10).centerY().radius(6);
            // Scrolling matters once the rows outgrow the popup: at height 160 with padding 4,
            // five rows of 28 and their gaps take 148 of the 152 available, and a sixth would be
            // cut off.
            if (i == st.highlighted) row.background(ui.theme().accent).scrollIntoView();
            row([&] { ui.text(options[static_cast<std::size_t>(i)]).singleLine(); });
            if (row.clicked()) {
                // Must be set before the choice is stored below, which reads the highlight and not
                // the clicked row.
                st.highlighted = i;
                choose = true;
            }
        }
    });
    if (choose) {
        st.chosen = st.highlighted;
        st.popup.close();
    }
}

// The harness is declared last because its view captures the members above it: they are
// constructed before it and destroyed after it.
class PopupTest : public ::testing::Test {
protected:
    Picker st;
    int selected = 0;
    const std::vector<std::string> teams{"设计组", "研究组", "市场组"};
    Harness h{[this](Ui& ui) {
                  // Taking the value out empties it, so a choice is applied once. This runs before
                  // the button is built, so the button shows the new team in the same frame.
                  if (auto c = std::exchange(st.chosen, std::nullopt)) selected = *c;
                  ui.column().padding(20)([&] {
                      El b = ui.button(teams[static_cast<std::size_t>(selected)]).label("选择团队");
                      if (b.clicked() && !st.popup) {
                          // The picker opens on the current selection, not on the row highlighted
                          // last time.
                          st.highlighted = selected;
                          // The handle is kept in the shared state because the picker closes the
                          // popup through it and the check above reads it.
                          st.popup = ui.app().openPopup(
                              ui.window(), {.anchor = b.screenBounds(), .gap = 4, .width = 220, .height = 160},
                              [this](Ui& pu) { pickerView(pu, st, teams); }, [this] { ++st.closedCalls; });
                      }
                  });
              },
              HarnessOptions{.size = {440, 560}, .dark = true}};
};

TEST_F(PopupTest, OpensBelowTheAnchorWithTheRequestedSize) {
    const Rect anchor = h.find(Query::label("选择团队"))->visualBounds;
    h.click(Query::label("选择团队"));
    Surface* pop = h.popup();
    ASSERT_NE(pop, nullptr);
    EXPECT_EQ(pop->window().size(), (Size{220, 160}));
    EXPECT_EQ(pop->window().screenOrigin(), (Point{anchor.x, anchor.bottom() + 4}));
    // Nothing has been chosen yet, so the highlight starts at row 0.
    EXPECT_EQ(pop->find(Query::key(0))->background, h.theme().accent);
}

TEST_F(PopupTest, KeyboardChoiceReachesTheOwnerAndClosesThePopup) {
    h.click(Query::label("选择团队"));
    Surface* pop = h.popup();
    ASSERT_NE(pop, nullptr);
    // Down moves the highlight from 0 to 1, and Enter then chooses index 1, the second team.
    pop->key(Key::Down);
    pop->key(Key::Enter);
    EXPECT_EQ(h.popup(), nullptr);
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(st.closedCalls, 1);
    EXPECT_TRUE(h.find(Query::text("研究组")).has_value());
    // The closed handle tests false, which is what lets the button open the popup again.
    EXPECT_FALSE(st.popup);
}

TEST_F(PopupTest, ClickingAnItemChoosesIt) {
    h.click(Query::label("选择团队"));
    h.popup()->click(Query::text("市场组"));
    EXPECT_EQ(h.popup(), nullptr);
    EXPECT_EQ(selected, 2);
}

TEST_F(PopupTest, EscapeAndOutsideClicksCloseWithoutAChoice) {
    h.click(Query::label("选择团队"));
    // The picker's view doesn't handle Escape, so the popup closes by itself; the closed callback
    // still runs, with no choice stored.
    h.popup()->key(Key::Escape);
    EXPECT_EQ(h.popup(), nullptr);
    EXPECT_EQ(st.closedCalls, 1);
    // reopen, then press outside: the popup closes and the press reaches nothing else, so clicking
    // the anchor button again does not reopen it at once
    h.click(Query::label("选择团队"));
    ASSERT_NE(h.popup(), nullptr);
    h.click(Query::label("选择团队"));
    EXPECT_EQ(h.popup(), nullptr);
    EXPECT_EQ(st.closedCalls, 2);
    EXPECT_EQ(selected, 0);
}

TEST(Popup, FitsItsContentWhenNoHeightIsGiven) {
    Popup p;
    Harness h(
        [&](Ui& ui) {
            El b = ui.button("open").label("open");
            if (b.clicked())
                p = ui.app().openPopup(ui.window(), {.anchor = b.screenBounds(), .width = 100}, [](Ui& pu) {
                    pu.column().fillWidth()([&] { pu.box().fillWidth().height(70); });
                });
        },
        {.size = {300, 300}});
    h.click(Query::label("open"));
    ASSERT_NE(h.popup(), nullptr);
    // The width is the requested 100; the height of 70 comes from the only box in the content.
    EXPECT_EQ(h.popup()->window().size(), (Size{100, 70}));
}

TEST(Menu, ChosenItemReportsOnceInTheNextFrame) {
    std::vector<std::string> log;
    bool canRemove = false;
    Harness h(
        [&](Ui& ui) {
            ui.button("更多").label("更多操作").menu([&](Menu& m) {
                // An item call both adds the entry and returns whether it was chosen, so the view
                // has to keep making these calls for a choice to be reported.
                if (m.item("复制链接")) log.push_back("copy");
                m.separator();
                if (m.item("移除", canRemove)) log.push_back("remove");
                if (m.item("刷新")) log.push_back("refresh");
            });
        },
        {.size = {300, 200}});
    EXPECT_TRUE(h.menuItems().empty());
    h.click(Query::label("更多操作"));
    // A disabled item is still listed, while the separator is not.
    EXPECT_EQ(h.menuItems(), (std::vector<std::string>{"复制链接", "移除", "刷新"}));
    EXPECT_THROW(h.chooseMenuItem("移除"), std::runtime_error);  // disabled
    h.chooseMenuItem("刷新");
    EXPECT_EQ(log, (std::vector<std::string>{"refresh"}));
    // Further frames build the menu again and must not report the same choice twice.
    h.frame();
    h.frame();
    EXPECT_EQ(log, (std::vector<std::string>{"refresh"}));
}

}  // namespace

namespace {

// Each window installs its own theme record every frame, as the application's theme function does: the
// main window over a system backdrop (transparent background), its popup without one. The records
// differ, and neither window may keep the other redrawing.
TEST(Popup, EachWindowKeepsItsOwnThemeRecord) {
    auto install = [](Ui& ui) {
        Theme t = lightTheme();
        t.background = ui.backdropActive() ? Color{} : hex("#ffffff");
        ui.setTheme(t);
    };
    Popup p;
    Harness h(
        [&](Ui& ui) {
            install(ui);
            El b = ui.button("open").label("open");
            if (b.clicked())
                p = ui.app().openPopup(ui.window(), {.anchor = b.screenBounds(), .height = 100}, [&](Ui& pu) {
                    install(pu);
                    pu.text("list");
                });
        },
        {.size = {300, 300}, .backdrop = true});
    const int before = h.frames();
    h.click(Query::label("open"));
    ASSERT_NE(h.popup(), nullptr);
    // The limit covers the frames of both windows since the click; two windows that kept
    // invalidating each other would exceed it.
    EXPECT_LE(h.frames() - before + h.popup()->frames(), 6);
    EXPECT_EQ(h.window().theme().background, Color{});
    EXPECT_EQ(h.popup()->window().theme().background, hex("#ffffff"));
    EXPECT_TRUE(h.idle());
    EXPECT_TRUE(h.popup()->idle());
}

// A popup whose view installs no record follows its owner's.
TEST(Popup, FollowsItsOwnersThemeUnlessItHasItsOwn) {
    Popup p;
    Harness h(
        [&](Ui& ui) {
            ui.setTheme(darkTheme());
            El b = ui.button("open").label("open");
            if (b.clicked())
                p = ui.app().openPopup(ui.window(), {.anchor = b.screenBounds(), .height = 100},
                                       [&](Ui& pu) { pu.text("list"); });
        },
        {.size = {300, 300}});
    h.click(Query::label("open"));
    ASSERT_NE(h.popup(), nullptr);
    EXPECT_TRUE(h.popup()->window().theme().dark);
    // The owner's view set the dark theme on its own window only, so the popup can't have got it
    // from the application.
    EXPECT_FALSE(h.app().theme().dark);  // the application's default still follows the system
}

}  // namespace
