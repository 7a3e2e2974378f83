// The appearance setting against the system look and the backdrop: the palette handed to the views,
// the theme record installed on the kit, and what the window shows.
#include <gtest/gtest.h>

#include <QColor>
#include <string>

#include "kit/harness.h"
#include "ui/theme.h"

namespace {

using kit::Color;
using kit::hex;

// Runs ui::theme and ui::rootBackground in a tiny window and compares the palette they yield, the
// theme installed on the kit and a painted pixel with literal colours. One table of settings,
// system looks and backdrops feeds both the palette test and the test of the installed theme.
// Building a Themed already draws, so its results can be read at once, while a setting changed
// later shows after another frame. The remaining tests change the system look or the setting on a
// living window, to catch a choice that sticks.
constexpr Color white(int alpha) { return Color::rgba(255, 255, 255, alpha); }

// The two looks as the design gives them; the tests compare against these literals rather than the
// program's own constants.
constexpr ui::palette light{hex("#ffffff"), hex("#f1f2f4"), hex("#efedf9"), hex("#303547"),
                            hex("#8991a3"), Color::rgba(70, 79, 99, 46), hex("#7560f5"), false};
// The values follow the member order: bg, card, tint, text, muted, line, accent, native. Both
// constants leave native off, and the helpers below switch it on.
constexpr ui::palette dark{hex("#1e1e29"), hex("#282735"), hex("#39314f"), hex("#f0edf7"),
                           hex("#aba4be"), Color::rgba(222, 225, 237, 41), hex("#ab98ff"), false};

// Works on a copy, so the shared constants stay unchanged for the other cases.
ui::palette with(ui::palette p, bool native) {
    p.native = native;
    return p;
}
// Over a backdrop just the window and card colours differ; text, lines and accent remain those of
// the look.
ui::palette withBackdrop(ui::palette p, Color bg, Color card) {
    p.native = true;
    p.bg = bg;
    p.card = card;
    return p;
}

// One window whose view applies `setting` every frame, as the root view does.
struct Themed {
    std::string setting;
    ui::palette pal;
    Color root;  // the root element's background in the last frame
    // Declared last because its constructor runs the view, which writes `pal` and `root`; members
    // are initialised in declaration order, so those two must exist by then.
    kit::Harness h;

    Themed(std::string s, bool systemDark, bool backdrop)
        : setting(std::move(s)),
          h([this](kit::Ui& u) {
                // The lambda holds the address of this object and reads `setting` anew on each
                // draw, so a Themed must stay where it was built.
                pal = ui::theme(u, setting);
                root = ui::rootBackground(u, pal);
                u.column().fill().background(root);
            },
            {.size = {80, 60}, .dark = systemDark, .backdrop = backdrop}) {}
};

// The alpha follows in decimal, so white(15) ends in "/15" and a difference in opacity alone is
// readable in a failure.
std::string describe(Color c) {
    return c.hex() + "/" + std::to_string(c.a);
}

// Uses EXPECT throughout, so one run names all the members that differ.
void expectPalette(const ui::palette& got, const ui::palette& want) {
    EXPECT_EQ(describe(got.bg), describe(want.bg)) << "bg";
    EXPECT_EQ(describe(got.card), describe(want.card)) << "card";
    EXPECT_EQ(describe(got.tint), describe(want.tint)) << "tint";
    EXPECT_EQ(describe(got.text), describe(want.text)) << "text";
    EXPECT_EQ(describe(got.muted), describe(want.muted)) << "muted";
    EXPECT_EQ(describe(got.line), describe(want.line)) << "line";
    EXPECT_EQ(describe(got.accent), describe(want.accent)) << "accent";
    EXPECT_EQ(got.native, want.native) << "native";
}

// `want` is compared with the palette returned to the view, `wantDark` with the theme installed on
// the kit.
struct Case {
    const char* name;
    const char* setting;
    bool systemDark, backdrop;
    ui::palette want;
    bool wantDark;
};

// "system" and the empty string give the native look and let the backdrop in. "light" and "dark"
// force a look and ignore both the system and the backdrop. Another value takes light or dark from
// the system but is not native: "Dark" on a light system gives plain light, because it does not
// match "dark" exactly.
const Case cases[] = {
    {"light setting on a dark system", "light", true, false, light, false},
    {"light setting ignores the backdrop", "light", false, true, light, false},
    {"dark setting on a light system, backdrop shown", "dark", false, true, dark, true},
    {"dark setting on a dark system", "dark", true, false, dark, true},
    {"system setting, light system", "system", false, false, with(light, true), false},
    {"system setting, dark system", "system", true, false, with(dark, true), true},
    {"empty setting, dark system", "", true, false, with(dark, true), true},
    {"backdrop on a dark system", "system", true, true, withBackdrop(dark, white(15), hex("#282735").withAlpha(184)),
     true},
    {"backdrop on a light system", "", false, true, withBackdrop(light, white(148), hex("#f1f2f4")), false},
    {"unknown value follows the system but is not native", "blue", true, true, dark, true},
    {"values are case-sensitive", "Dark", false, false, light, false},
};

TEST(Theme, PaletteForSettingSystemLookAndBackdrop) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Themed t(c.setting, c.systemDark, c.backdrop);
        expectPalette(t.pal, c.want);
        EXPECT_EQ(t.h.theme().dark, c.wantDark);
    }
}

TEST(Theme, InstalledRecordFollowsThePalette) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Themed t(c.setting, c.systemDark, c.backdrop);
        const kit::Theme& r = t.h.theme();
        // Compared with the palette actually returned, not with `want`, so a wrong mapping shows
        // here and a wrong palette in the test above.
        const ui::palette& p = t.pal;
        EXPECT_EQ(r.background, p.bg);
        EXPECT_EQ(r.surface, p.card);
        EXPECT_EQ(r.surfaceHover, p.tint);
        EXPECT_EQ(r.surfacePressed, p.line);
        EXPECT_EQ(r.border, p.line);
        EXPECT_EQ(r.text, p.text);
        EXPECT_EQ(r.mutedText, p.muted);
        // The accent colours are the same literals in all cases, dark ones included, while focus
        // below follows the palette.
        EXPECT_EQ(r.accent, hex("#7560f5"));
        EXPECT_EQ(r.accentHover, hex("#6550e5"));
        EXPECT_EQ(r.accentPressed, hex("#5843d4"));
        EXPECT_EQ(r.accentText, hex("#ffffff"));
        EXPECT_EQ(r.focus, p.accent);
        EXPECT_EQ(r.fontSize, 13);
        EXPECT_EQ(r.spacing, 4);
        EXPECT_EQ(r.radius, 7);
    }
}

TEST(Theme, EmptyAndSystemSettingsAgree) {
    for (bool systemDark : {false, true}) {
        for (bool backdrop : {false, true}) {
            SCOPED_TRACE(testing::Message() << "dark " << systemDark << ", backdrop " << backdrop);
            Themed empty("", systemDark, backdrop);
            Themed system("system", systemDark, backdrop);
            // Both flags are checked because the equality below would also hold if neither palette
            // were native.
            EXPECT_TRUE(empty.pal.native);
            EXPECT_TRUE(system.pal.native);
            EXPECT_EQ(empty.pal, system.pal);
            EXPECT_EQ(empty.h.theme(), system.h.theme());
        }
    }
}

TEST(Theme, DarkLookKeepsTheFixedAccentButFocusesInLavender) {
    // The system is dark in both runs, so the forced and the followed setting reach the same look.
    for (const char* setting : {"dark", "system"}) {
        SCOPED_TRACE(setting);
        Themed t(setting, true, false);
        EXPECT_EQ(t.h.theme().accent, hex("#7560f5"));
        EXPECT_EQ(t.pal.accent, hex("#ab98ff"));
        EXPECT_EQ(t.h.theme().focus, hex("#ab98ff"));
    }
}

// The installed record must not feed back into the next frame's choice: a system switch between
// light and dark shows at once under "system", and never under a forced look.
TEST(Theme, SystemAppearanceSwitchReachesOnlyTheSystemSetting) {
    struct Switch {
        const char* setting;
        bool darkAfterSwitch;
    };
    for (const Switch& s : {Switch{"system", true}, Switch{"", true}, Switch{"light", false}}) {
        SCOPED_TRACE(s.setting);
        Themed t(s.setting, false, false);
        ASSERT_FALSE(t.h.theme().dark);
        t.h.setDark(true);
        // Read without a frame in between: setDark itself brings the new look to the view.
        EXPECT_EQ(t.h.theme().dark, s.darkAfterSwitch);
        EXPECT_EQ(t.pal.bg, s.darkAfterSwitch ? dark.bg : light.bg);
        // The way back catches a look that sticks once it has been dark.
        t.h.setDark(false);
        EXPECT_FALSE(t.h.theme().dark);
        EXPECT_EQ(t.pal.bg, light.bg);
    }
}

TEST(Theme, ChangedSettingShowsOnTheNextFrame) {
    Themed t("dark", false, false);
    // Without a dark start the final checks could pass although nothing had changed.
    ASSERT_TRUE(t.h.theme().dark);
    t.setting = "system";
    t.h.frame();
    t.h.settle();
    EXPECT_FALSE(t.h.theme().dark);
    EXPECT_TRUE(t.pal.native);
    expectPalette(t.pal, with(light, true));
}

// What the window shows at its top-left corner: the backdrop only in the native look; a forced look
// covers the backdrop with its own background.
TEST(Theme, RootBackgroundAndFramePixels) {
    struct Pixel {
        const char* name;
        const char* setting;
        bool systemDark, backdrop;
        Color root;   // what rootBackground returns
        Color pixel;  // the frame's top-left pixel
    };
    // Color{} in the first row means that the root paints no background of its own and the
    // captured pixel stays empty. The other rows expect the root's colour and the pixel to agree.
    const Pixel pixels[] = {
        {"native look over a backdrop", "system", true, true, Color{}, Color{}},
        {"forced dark over a backdrop", "dark", false, true, dark.bg, dark.bg},
        {"forced light over a backdrop", "light", true, true, light.bg, light.bg},
        {"system dark without backdrop", "", true, false, dark.bg, dark.bg},
        {"system light without backdrop", "system", false, false, light.bg, light.bg},
    };
    for (const Pixel& c : pixels) {
        SCOPED_TRACE(c.name);
        Themed t(c.setting, c.systemDark, c.backdrop);
        EXPECT_EQ(describe(t.root), describe(c.root));
        const QColor px = t.h.image().pixelColor(1, 1);
        EXPECT_EQ(describe(Color::rgba(px.red(), px.green(), px.blue(), px.alpha())), describe(c.pixel));
    }
}

}  // namespace
