// The shared widgets in both looks: colours, materials, geometry and clicks.
#include <gtest/gtest.h>

#include <QColor>
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "kit/harness.h"
#include "kit/node.h"
#include "ui/resources.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace {

using kit::Color;
using kit::hex;
using kit::Query;

// Builds shared widgets in small windows and checks their colours, glass, geometry and clicks. A
// Screen applies a theme setting, then hands the resulting palette to the test's body, which draws
// the widget on each frame. Tests read the outcome either as the description a query finds or as a
// node of the committed scene, which also carries glass, shadow, border and child order. Many run
// in both the light and the dark look and take expected colours from the Screen's palette. After a
// pointer move the element is looked up again, since the earlier description shows the state
// before it.
class Widgets : public testing::Test {
protected:
    static void SetUpTestSuite() {
        const auto r = ui::loadResources();
        ASSERT_TRUE(r.has_value()) << r.error().text();
    }
};

// A window that applies `setting` (as the root view does) and then builds `body` in a column.
struct Screen {
    ui::palette pal;
    std::function<void(kit::Ui&, const ui::palette&)> body;
    // Must stay the last member: its constructor can run the view, which uses `pal` and `body`,
    // and members are initialised in declaration order.
    kit::Harness h;

    // The body runs again on later frames, so locals it captures by reference have to be declared
    // before the Screen.
    Screen(std::function<void(kit::Ui&, const ui::palette&)> b, bool systemDark, std::string setting = "system",
           kit::Size size = {300, 300})
        : body(std::move(b)),
          h([this, setting](kit::Ui& u) {
                pal = ui::theme(u, setting);
                // The column fills the window, so a widget that stretches gets the full 300 units
                // of the default size.
                u.column().fill()([&] { body(u, pal); });
            },
            {.size = size, .dark = systemDark}) {}

    // Throws when nothing matches, which ends the test with a message instead of dereferencing an
    // empty result.
    const kit::Node& node(const Query& q) const {
        const auto f = h.find(q);
        if (!f) throw std::runtime_error("no such element");
        return *h.scene().committed(f->id);
    }
    // Children form a linked list: `first` leads to child 0 and `next` to the following one.
    // Running off the end throws, which a test below uses to prove that there is no further child.
    const kit::Node& child(const kit::Node& n, int index) const {
        std::uint32_t c = n.first;
        for (int i = 0; i < index && c != kit::noNode; ++i) c = h.scene().nodes()[c].next;
        if (c == kit::noNode) throw std::runtime_error("no such child");
        return h.scene().nodes()[c];
    }
    // The query must match, as the result is dereferenced without a check.
    kit::Rect rect(const Query& q) const { return h.find(q)->bounds; }
};

std::string describe(Color c) { return c.hex() + "/" + std::to_string(c.a); }

// ---- glassButton ----

enum class Tint { LightGlass, None, Accent };
// White is a fixed colour; the other two are looked up in the palette of the Screen under test.
enum class Content { Text, Muted, White };

// The expected colours are named by role because the palette they come from exists only once the
// case's Screen is built.
struct GlassCase {
    const char* name;
    bool primary, disabled, systemDark;
    Tint tint;
    Content content;
};

TEST_F(Widgets, GlassButtonMaterialAndContentColour) {
    // Disabled wins over primary: the last two rows expect the same as a plain disabled button. A
    // button without the accent gets a faint tint in the light look and none in the dark one.
    const GlassCase cases[] = {
        {"plain, light", false, false, false, Tint::LightGlass, Content::Text},
        {"plain, dark", false, false, true, Tint::None, Content::Text},
        {"primary, light", true, false, false, Tint::Accent, Content::White},
        {"primary, dark", true, false, true, Tint::Accent, Content::White},
        {"disabled, light", false, true, false, Tint::LightGlass, Content::Muted},
        {"disabled, dark", false, true, true, Tint::None, Content::Muted},
        {"disabled primary, light", true, true, false, Tint::LightGlass, Content::Muted},
        {"disabled primary, dark", true, true, true, Tint::None, Content::Muted},
    };
    for (const GlassCase& c : cases) {
        SCOPED_TRACE(c.name);
        int clicks = 0;
        Screen s(
            [&](kit::Ui& u, const ui::palette& p) {
                // The button reports a click as its return value in the frame that handles it, so
                // counting the true results counts the clicks.
                if (ui::glassButton(u, "上传原型", "upload-cloud-2-line", c.primary, c.disabled, 40, p)) ++clicks;
            },
            c.systemDark);
        const ui::palette& p = s.pal;
        // LightGlass is black at 10 of 255, about 4 percent. The accent tint is the darker
        // #6550e5, not the theme's resting accent #7560f5.
        const Color wantTint = c.tint == Tint::Accent ? hex("#6550e5")
                               : c.tint == Tint::LightGlass ? Color::rgba(0, 0, 0, 10)
                                                            : Color{};
        const Color wantContent = c.content == Content::White ? hex("#ffffff")
                                  : c.content == Content::Muted ? p.muted
                                                                : p.text;

        const kit::Node& button = s.node(Query::label("上传原型"));
        // `glass` is an index and negative when there is none, so it is checked before glassOf
        // uses it.
        ASSERT_GE(button.glass, 0);
        const kit::Glass& g = s.h.scene().glassOf(button);
        EXPECT_EQ(describe(g.tint), describe(wantTint));
        EXPECT_EQ(g.style, kit::GlassStyle::Regular);
        EXPECT_TRUE(g.interactive);
        EXPECT_TRUE(g.preferNative);  // the "system" setting is the native look

        // The same words are the button's accessible name and its visible text; the query picks
        // the text inside the button.
        const auto text = s.h.find(Query::text("上传原型").within(Query::label("上传原型")));
        ASSERT_TRUE(text);
        EXPECT_EQ(describe(text->textColor), describe(wantContent));
        EXPECT_EQ(text->fontSize, 13);
        EXPECT_EQ(text->weight, 600);
        const kit::Node& icon = s.child(button, 0);
        ASSERT_EQ(icon.kind, kit::Kind::Icon);
        // The icon has to take the same colour as the label, also when disabled.
        EXPECT_EQ(describe(icon.effColor), describe(wantContent));
        EXPECT_EQ(icon.effFont, 16);

        EXPECT_EQ(s.h.find(Query::label("上传原型"))->disabled, c.disabled);
        s.h.click(Query::label("上传原型"));
        EXPECT_EQ(clicks, c.disabled ? 0 : 1);
    }
}

// WCAG relative luminance and contrast ratio of two opaque colours.
double luminance(Color c) {
    // Undoes the sRGB curve for one channel from 0 to 255. The straight part ends at 0.04045: a
    // value of 10 is 0.0392 and is divided, 11 is 0.0431 and goes through the power.
    auto lin = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}
// The lighter colour goes on top, so the order of the arguments does not matter and the result is
// at least 1; black against white gives 1.05 / 0.05 = 21.
double contrast(Color a, Color b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The painted fill of an enabled primary button, at rest and under the pointer, keeps its white label at
// 4.5:1 or more over the window in both looks, and is the accent rather than a pale wash of it.
TEST_F(Widgets, PrimaryButtonLabelKeepsItsContrast) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Screen s(
            [](kit::Ui& u, const ui::palette& p) {
                // The body paints the window background itself, so the sampled pixels show the
                // button's fill composed over it.
                u.column().fill().background(p.bg).padding(20)(
                    [&] { ui::glassButton(u, "上传原型", "", true, false, 38, p); });
            },
            dark, dark ? "dark" : "light");
        const kit::Rect r = s.rect(Query::label("上传原型"));
        // Captures a new image on each call, so the same lambda also sees the hovered state later.
        const auto fill = [&] {
            // The image has two pixels per unit, hence the factor. The point lies 24 units in from
            // the left, past the rounded end of 19 and short of the centred label; with r.x at 20
            // that is pixel column 88.
            const QColor px = s.h.image().pixelColor(static_cast<int>((r.x + 24) * 2), static_cast<int>(r.center().y * 2));
            return Color::rgba(px.red(), px.green(), px.blue());
        };
        // White on #6550e5 comes to about 5.5, while on the lighter #7560f5 it would be about 4.4
        // and miss the limit.
        EXPECT_GE(contrast(fill(), hex("#ffffff")), 4.5) << fill().hex();
        // A ratio near 1 means almost equal brightness. Even #7560f5 would give about 1.24 here,
        // so a paler fill fails.
        EXPECT_LT(contrast(fill(), hex("#6550e5")), 1.1) << fill().hex();
        s.h.move({r.x + 24, r.center().y});
        // The hover shade may differ from the accent, so just the contrast with the label is
        // required.
        EXPECT_GE(contrast(fill(), hex("#ffffff")), 4.5) << "hovered " << fill().hex();
    }
}

TEST_F(Widgets, GlassButtonPrefersTheNativeMaterialOnlyInTheNativeLook) {
    for (const char* setting : {"system", "", "light", "dark"}) {
        SCOPED_TRACE(setting);
        Screen s([](kit::Ui& u, const ui::palette& p) { ui::glassButton(u, "好", "", false, false, 36, p); }, false,
                 setting);
        // As a string_view the comparison below looks at the characters; on the bare pointers it
        // would compare addresses.
        const std::string_view sv = setting;
        EXPECT_EQ(s.h.scene().glassOf(s.node(Query::label("好"))).preferNative, sv == "system" || sv.empty());
    }
}

TEST_F(Widgets, GlassButtonPillGeometryBorderAndShadow) {
    // Two heights show that the corner radius is derived as half the height, 16 and 22, and not
    // fixed.
    for (float height : {32.f, 44.f}) {
        SCOPED_TRACE(height);
        Screen s(
            [&](kit::Ui& u, const ui::palette& p) {
                // Too little room for both: the buttons keep their height and overflow.
                u.column().width(200).height(height)([&] {
                    ui::glassButton(u, "第一", "", false, false, height, p);
                    ui::glassButton(u, "第二", "check-line", true, false, height, p);
                });
            },
            false);
        for (const char* label : {"第一", "第二"}) {
            SCOPED_TRACE(label);
            const kit::Node& n = s.node(Query::label(label));
            // The buttons stretch to the column's width of 200 although neither asks for one.
            EXPECT_EQ(n.rect().w, 200);
            EXPECT_EQ(n.rect().h, height);
            EXPECT_EQ(n.radius, (kit::Corners{height / 2, height / 2, height / 2, height / 2}));
            for (int side = 0; side < 4; ++side) {
                EXPECT_EQ(n.borderWidth[side], 0.5f);
                // A hairline of black at 31 of 255, about 12 percent, the same for the plain and
                // the primary button.
                EXPECT_EQ(describe(n.borderColor[side]), describe(Color::rgba(0, 0, 0, 31)));
            }
            // Like `glass`, an index that is negative when there is no shadow.
            ASSERT_GE(n.shadow, 0);
            const kit::Shadow& sh = s.h.scene().shadowOf(n);
            EXPECT_EQ(sh.x, 0);
            EXPECT_EQ(sh.y, 2);
            EXPECT_EQ(sh.blur, 8);
            EXPECT_EQ(sh.spread, 0);
            EXPECT_EQ(describe(sh.color), describe(Color::rgba(32, 38, 54, 20)));
        }
        // Icon, a 6 pixel gap, then the label, the pair centred in the pill.
        const kit::Node& second = s.node(Query::label("第二"));
        const kit::Rect icon = s.child(second, 0).rect();
        const kit::Rect text = s.rect(Query::text("第二"));
        EXPECT_FLOAT_EQ(text.x - icon.right(), 6);
        // Equal space before the icon and after the label means that the pair is centred; the
        // tolerance allows for rounding to half a unit.
        EXPECT_NEAR(icon.x - second.rect().x, second.rect().right() - text.right(), 0.5);
        EXPECT_NEAR(icon.center().y, second.rect().center().y, 0.5);
    }
}

TEST_F(Widgets, GlassButtonWithoutIconHoldsOnlyItsLabel) {
    Screen s([](kit::Ui& u, const ui::palette& p) { ui::glassButton(u, "取消", "", false, false, 36, p); }, false);
    const kit::Node& n = s.node(Query::label("取消"));
    // An empty icon name leaves no placeholder behind, so the label is child 0 and asking for
    // child 1 runs off the list.
    EXPECT_EQ(s.child(n, 0).kind, kit::Kind::Text);
    EXPECT_THROW(s.child(n, 1), std::runtime_error);
}

// ---- iconButton ----

TEST_F(Widgets, IconButtonHoverFillsWithTheTint) {
    for (bool systemDark : {false, true}) {
        SCOPED_TRACE(systemDark ? "dark" : "light");
        int clicks = 0;
        Screen s(
            [&](kit::Ui& u, const ui::palette&) {
                if (ui::iconButton(u, "settings-fill", "设置", false)) ++clicks;
            },
            systemDark, "system", {200, 100});
        const Query q = Query::label("设置");
        const auto idle = s.h.find(q);
        ASSERT_TRUE(idle);
        EXPECT_EQ(idle->bounds.w, 26);
        EXPECT_EQ(idle->bounds.h, 26);
        EXPECT_EQ(idle->tooltip, "设置");
        // At rest the background is fully transparent, so a visible fill after the move comes from
        // the hover.
        EXPECT_EQ(idle->background.a, 0);

        s.h.move(idle->bounds.center());
        const auto hovered = s.h.find(q);
        EXPECT_EQ(describe(hovered->background), describe(s.pal.tint));
        // Compared with the literal as well, because the line above would also pass if the palette
        // itself were wrong.
        EXPECT_EQ(describe(hovered->background), describe(systemDark ? hex("#39314f") : hex("#efedf9")));

        s.h.click(q);
        EXPECT_EQ(clicks, 1);
        // A point near the far corner of the 200 by 100 window, well away from the button, ends
        // the hover.
        s.h.move({190, 90});
        EXPECT_EQ(s.h.find(q)->background.a, 0);
    }
}

TEST_F(Widgets, DisabledIconButtonNeitherHighlightsNorClicks) {
    int clicks = 0;
    Screen s(
        [&](kit::Ui& u, const ui::palette&) {
            if (ui::iconButton(u, "refresh-line", "重新检测", true)) ++clicks;
        },
        false, "system", {200, 100});
    const Query q = Query::label("重新检测");
    // The pointer is put on the button first; without it the transparent background below would
    // prove nothing.
    s.h.move(s.h.find(q)->bounds.center());
    EXPECT_TRUE(s.h.find(q)->disabled);
    EXPECT_EQ(s.h.find(q)->background.a, 0);
    s.h.click(q);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(s.h.find(q)->tooltip, "重新检测");  // still explains itself
}

TEST_F(Widgets, IconButtonCentresItsSixteenPixelIcon) {
    Screen s([](kit::Ui& u, const ui::palette&) { ui::iconButton(u, "close-line", "关闭", false); }, false);
    const kit::Node& b = s.node(Query::label("关闭"));
    const kit::Node& icon = s.child(b, 0);
    ASSERT_EQ(icon.kind, kit::Kind::Icon);
    EXPECT_EQ(icon.rect().w, 16);
    EXPECT_EQ(icon.rect().h, 16);
    // Compared without a tolerance: a 16 unit icon in a 26 unit button leaves exactly 5 on each
    // side.
    EXPECT_EQ(icon.rect().center(), b.rect().center());
}

// ---- text styles ----

TEST_F(Widgets, HeadingAndCaptionStyles) {
    for (bool systemDark : {false, true}) {
        SCOPED_TRACE(systemDark ? "dark" : "light");
        Screen s(
            [](kit::Ui& u, const ui::palette& p) {
                // The fixed width gives the captions something to fill and to wrap against.
                u.column().width(200)([&] {
                    ui::heading(u, "上传完成");
                    ui::caption(u, "短", p);
                    ui::caption(u, "在 Axure RP 中按下预览后，原型会出现在这里，然后就可以选择位置上传。", p);
                });
            },
            systemDark);
        const auto heading = s.h.find(Query::text("上传完成"));
        EXPECT_EQ(heading->fontSize, 18);
        EXPECT_EQ(heading->weight, 600);
        EXPECT_EQ(describe(heading->textColor), describe(s.pal.text));

        const auto shortCaption = s.h.find(Query::text("短"));
        const kit::Rect longCaption = s.node(Query::text("在 Axure RP 中按下预览后，原型会出现在这里，然后就可以选择位置上传。")).rect();
        EXPECT_EQ(shortCaption->fontSize, 13);
        EXPECT_EQ(describe(shortCaption->textColor), describe(s.pal.muted));
        EXPECT_EQ(shortCaption->bounds.w, 200);  // fills the width even when short
        EXPECT_EQ(longCaption.w, 200);
        // One line would give a ratio of 1 and two lines about 2, so 1.5 separates them without
        // depending on the font's exact line height.
        EXPECT_GT(longCaption.h, 1.5f * shortCaption->bounds.h);  // wraps instead of eliding
    }
}

// ---- settings building blocks ----

struct RowCase {
    const char* name;
    // A control width of zero stands for a row whose callback draws nothing.
    float controlW, controlH;
    float rowH;
};

TEST_F(Widgets, SettingsRowHeightPaddingAndLabelWidth) {
    // The expected height is the control's height plus 12 of vertical padding, but at least 40: 18
    // gives 30 and is raised to 40, 28 gives exactly 40, 30 gives 42 and 60 gives 72.
    const RowCase cases[] = {
        {"switch-sized control keeps the minimum", 32, 18, 40},
        {"control exactly filling the minimum", 40, 28, 40},
        {"taller control adds the vertical padding", 60, 30, 42},
        {"much taller control", 100, 60, 72},
        {"no control", 0, 0, 40},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        Screen s(
            [&](kit::Ui& u, const ui::palette&) {
                // The key goes to the element created next, which is the row itself.
                u.key("row");
                ui::settingsRow(u, "自动检查更新", [&](kit::Ui& cu) {
                    if (c.controlW > 0) cu.box().size(c.controlW, c.controlH).label("control");
                });
            },
            false);
        const kit::Rect row = s.rect(Query::key("row"));
        const kit::Rect label = s.rect(Query::text("自动检查更新"));
        EXPECT_EQ(row.w, 300);
        EXPECT_EQ(row.h, c.rowH);
        EXPECT_EQ(label.x, row.x + 12);
        EXPECT_NEAR(label.center().y, row.center().y, 0.5);
        if (c.controlW > 0) {
            const kit::Rect control = s.rect(Query::label("control"));
            // Traced for the 60 wide control in the 300 wide row: it ends at 288 and starts at
            // 228, and the label ends 12 before that, at 216.
            EXPECT_EQ(control.right(), row.right() - 12);
            EXPECT_NEAR(control.center().y, row.center().y, 0.5);
            EXPECT_EQ(label.right() + 12, control.x);  // the label takes all free width
        } else {
            // Without a control no gap is kept for one, so the label reaches the row's padding at
            // 288.
            EXPECT_EQ(label.right(), row.right() - 12);
        }
    }
}

TEST_F(Widgets, SettingsRowLabelStaysOnOneLine) {
    Screen s(
        [](kit::Ui& u, const ui::palette&) {
            ui::settingsRow(u, "一个非常非常长的设置名称，它无论如何都不应该换行显示", [](kit::Ui& cu) {
                bool on = true;
                cu.toggle(on).label("开关");
            });
        },
        false, "system", {160, 200});
    const auto toggle = s.h.find(Query::label("开关"));
    ASSERT_TRUE(toggle);
    // The row has no key here, so it is reached as the parent of the toggle it holds.
    const kit::Node& row = s.h.scene().nodes()[s.h.scene().committed(toggle->id)->parent];
    const kit::Node& text = s.child(row, 0);
    // visibleText is what remains after shortening, so its ending shows that the label was cut to
    // fit.
    EXPECT_TRUE(text.visibleText.ends_with("…")) << text.visibleText;
    // The row stays at its minimum height, which a label wrapped over several lines would have
    // stretched.
    EXPECT_EQ(row.rect().h, 40);
}

TEST_F(Widgets, SettingsGroupTitleCardAndDivider) {
    for (bool systemDark : {false, true}) {
        SCOPED_TRACE(systemDark ? "dark" : "light");
        float plainTitleWidth = 0;
        Screen s(
            [&](kit::Ui& u, const ui::palette& p) {
                u.key("plain");
                // The same words at the same size but without padding measure the natural width
                // and height of the title, so no font metrics are written into the test.
                u.text("通用").fontSize(11);
                u.key("group");
                ui::settingsGroup(
                    u, "通用",
                    [&] {
                        u.key("first");
                        // The callback may also take no argument, unlike the ones above that
                        // receive the kit::Ui.
                        ui::settingsRow(u, "第一项", [] {});
                        u.key("divider");
                        ui::settingsDivider(u, p);
                        u.key("second");
                        ui::settingsRow(u, "第二项", [] {});
                    },
                    p);
            },
            systemDark);
        plainTitleWidth = s.rect(Query::key("plain")).w;
        const kit::Rect group = s.rect(Query::key("group"));
        const kit::Node& groupNode = s.node(Query::key("group"));
        // The group has two children in a fixed order, the title and then the card.
        const kit::Node& title = s.child(groupNode, 0);
        const kit::Node& card = s.child(groupNode, 1);

        EXPECT_EQ(group.w, 300);
        EXPECT_EQ(title.kind, kit::Kind::Text);
        EXPECT_EQ(title.effFont, 11);
        EXPECT_EQ(describe(title.effColor), describe(s.pal.muted));
        EXPECT_FLOAT_EQ(title.rect().w, plainTitleWidth + 24);  // 12 each side, none above or below
        EXPECT_FLOAT_EQ(title.rect().h, s.rect(Query::key("plain")).h);

        // A gap of 5 separates the title from the card.
        EXPECT_FLOAT_EQ(card.rect().y, title.rect().bottom() + 5);
        EXPECT_EQ(card.rect().x, group.x);
        EXPECT_EQ(card.rect().w, group.w);
        EXPECT_EQ(card.radius, (kit::Corners{10, 10, 10, 10}));
        EXPECT_EQ(describe(card.background), describe(s.pal.card));

        const kit::Rect first = s.rect(Query::key("first"));
        const kit::Rect divider = s.rect(Query::key("divider"));
        const kit::Rect second = s.rect(Query::key("second"));
        EXPECT_EQ(first.w, card.rect().w);
        // From here the parts are followed from the card's top to its bottom: 40 for the first
        // row, 0.5 for the divider and 40 for the second row, with no gap or padding between them.
        EXPECT_EQ(first.y, card.rect().y);
        EXPECT_EQ(divider.y, first.bottom());
        EXPECT_EQ(divider.w, card.rect().w);
        EXPECT_EQ(second.y, divider.bottom());
        EXPECT_EQ(card.rect().bottom(), second.bottom());

        // The divider is an outer box across the whole card with the visible line as its child,
        // inset by 12 on both sides: 276 of the 300 units.
        const kit::Node& line = s.child(s.node(Query::key("divider")), 0);
        EXPECT_EQ(line.rect().h, 0.5f);
        EXPECT_EQ(line.rect().x, divider.x + 12);
        EXPECT_EQ(line.rect().w, divider.w - 24);
        EXPECT_EQ(divider.h, 0.5f);
        EXPECT_EQ(describe(line.background), describe(s.pal.line));
    }
}

}  // namespace
