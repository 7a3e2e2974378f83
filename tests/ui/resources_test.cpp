// The resources built into the program: the line icons, the icon path table and the application icon.
#include <gtest/gtest.h>

#include <QColor>
#include <string>

#include "kit/harness.h"
#include "ui/resources.h"
#include "ui/widgets.h"

namespace {

// Loads the built-in resources once for the whole suite; the tests then only read them through the
// lookup functions of ui, so they share one set of images and one path table. A failed load is
// reported with the error's own text.
class Resources : public testing::Test {
protected:
    static void SetUpTestSuite() {
        const auto r = ui::loadResources();
        ASSERT_TRUE(r.has_value()) << r.error().text();
    }
};

constexpr const char* lineIcons[] = {
    "arrow-left-line", "arrow-right-s-line", "check-line",   "close-line",    "error-warning-line",
    "external-link-line", "file-line",       "folder-fill",  "play-circle-line", "refresh-line",
    "settings-fill",   "upload-cloud-2-line",
};

TEST_F(Resources, EveryLineIconIsAParsed24By24Svg) {
    // Equal counts together with the lookup of each listed name below mean the set holds these
    // twelve icons and no other. An icon added to the program therefore has to be added to
    // lineIcons too.
    EXPECT_EQ(ui::icons().size(), std::size(lineIcons));
    for (const char* name : lineIcons) {
        SCOPED_TRACE(name);
        const kit::Image& img = ui::icon(name);
        ASSERT_FALSE(img.empty());
        EXPECT_TRUE(img.isSvg());
        EXPECT_EQ(img.size(), (kit::Size{24, 24}));
    }
}

TEST_F(Resources, PlayCircleIsInTheSetThoughNoScreenShowsIt) {
    EXPECT_TRUE(ui::icons().contains("play-circle-line"));
}

TEST_F(Resources, UnknownNamesGiveAnEmptyImage) {
    // The lookup takes the bare name exactly: a file extension, a folder prefix or another letter
    // case gives no match, and the names of the other two resources are not icons either.
    for (const char* name : {"", "check-line.svg", "icons/check-line", "remix-paths", "app-icon", "CHECK-LINE"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(ui::icon(name).empty());
    }
}

// The window's copy of the application icon: large enough for its largest use (56 px at 3x and
// more), far smaller to decode at start than the 1024 px master.
TEST_F(Resources, ApplicationIconIsTheWindowsBitmap) {
    const kit::Image& app = ui::appIcon();
    ASSERT_FALSE(app.empty());
    EXPECT_FALSE(app.isSvg());
    EXPECT_EQ(app.size(), (kit::Size{256, 256}));
}

TEST_F(Resources, PathTableHoldsThousandsOfGlyphs) {
    const ui::RemixPaths& paths = ui::remixPaths();
    // A lower bound instead of the exact count, so the table can grow without a change here.
    EXPECT_GT(paths.size(), 2000u);
    // The table covers the whole icon collection, the embedded line icons included.
    for (const char* name : {"play-circle-line", "folder-fill", "24-hours-fill"}) {
        SCOPED_TRACE(name);
        const auto it = paths.find(name);
        ASSERT_NE(it, paths.end());
        ASSERT_FALSE(it->second.empty());
        // Each string is SVG path data, which has to open with a moveto; M is its absolute form.
        for (const std::string& d : it->second) EXPECT_EQ(d.front(), 'M') << d;
    }
}

TEST_F(Resources, LoadingAgainKeepsTheFirstImages) {
    // The id is copied before the second load, so the later lookup is compared with the first
    // image and not with itself.
    const kit::Id before = ui::icon("check-line").id();
    ASSERT_TRUE(ui::loadResources().has_value());
    EXPECT_EQ(ui::icon("check-line").id(), before);
}

// The glyph takes the element's text colour and the transparent full-size rectangle stays unpainted.
TEST_F(Resources, IconsDrawTheirGlyphInTheTextColour) {
    const kit::Color red = kit::hex("#ff0000");
    for (const char* name : lineIcons) {
        SCOPED_TRACE(name);
        // At scale 1 one layout unit is one image pixel, so the loops below can add the element's
        // bounds to x and y directly. The 40 by 40 window leaves room around the 24 by 24 icon.
        kit::Harness h(
            [&](kit::Ui& u) {
                u.key("icon");
                ui::ic(u, name, 24).color(red);
            },
            {.size = {40, 40}, .scale = 1});
        const auto f = h.find(kit::Query::key("icon"));
        ASSERT_TRUE(f);
        EXPECT_EQ(f->bounds.w, 24);
        EXPECT_EQ(f->bounds.h, 24);
        int glyph = 0, total = 0;
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 24; ++x, ++total) {
                const QColor px = h.image().pixelColor(int(f->bounds.x) + x, int(f->bounds.y) + y);
                // Counts only pixels that are clearly red. An edge pixel blended half with white,
                // about (255, 128, 128), fails on green and blue.
                if (px.red() > 200 && px.green() < 80 && px.blue() < 80) ++glyph;
            }
        }
        EXPECT_GT(glyph, 10);
        // total is 24 * 24 = 576, so the limit is 432. A painted full-size rectangle would count
        // all 576 and fail, while the lower bound catches an icon that draws nothing.
        EXPECT_LT(glyph, total * 3 / 4);
    }
}

// One input for the parser; errorPart is read only when ok is false.
struct JsonCase {
    const char* name;
    const char* json;
    bool ok;
    const char* errorPart;  // part of the parser's message kept in the error
};

TEST(RemixPathsJson, DecodesNameToPathListsAndKeepsTheParserError) {
    const JsonCase cases[] = {
        {"names to path lists", R"({"a-line":["M1 1h2","M3 3h4"],"b-fill":[]})", true, ""},
        {"empty object", "{}", true, ""},
        {"truncated text", R"({"a-line":["M1 1h2")", false, "parse error"},
        {"not JSON", "icons", false, "parse error"},
        {"empty input", "", false, "parse error"},
        {"a path list that is a string", R"({"a-line":"M1 1h2"})", false, "type must be array"},
        {"a path that is a number", R"({"a-line":[1]})", false, "type must be string"},
        {"top level array", R"([["M1 1"]])", false, "type must be object"},
    };
    for (const JsonCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = ui::parseRemixPaths(c.json);
        // Asserted, because the checks below call error() and need a result without a value. The
        // conditional in the message keeps error() from being called on a success.
        ASSERT_EQ(r.has_value(), c.ok) << (r ? "" : r.error().text());
        if (!c.ok) {
            EXPECT_NE(r.error().text().find(c.errorPart), std::string::npos) << r.error().text();
            EXPECT_NE(r.error().text().find("remix-paths.json"), std::string::npos) << r.error().text();
        }
    }
    // Parses the first case again to look at the content: the paths keep their order, and a name
    // with an empty list stays in the table.
    const auto r = ui::parseRemixPaths(cases[0].json);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), 2u);
    EXPECT_EQ(r->at("a-line"), (std::vector<std::string>{"M1 1h2", "M3 3h4"}));
    EXPECT_TRUE(r->at("b-fill").empty());
}

}  // namespace
