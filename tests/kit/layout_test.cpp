// Layout rules through the headless harness: sizes and positions of laid-out elements.
#include <gtest/gtest.h>

#include <QColor>
#include <functional>

#include "kit/harness.h"

namespace {

using namespace kit;

// A box whose content is w × h, so that its fit size is w × h.
El fitBox(Ui& ui, float w, float h) {
    El b = ui.box();
    b([&] { ui.box().size(w, h); });
    return b;
}

struct RowCase {
    const char* name;
    std::function<void(Ui&)> children;  // adds children keyed "a" and "b"
    float a, b;
};

TEST(Layout, MainAxisDistributionInA300PixelRow) {
    const RowCase cases[] = {
        {"grow shares positive free space",
         [](Ui& ui) {
             ui.key("a");
             fitBox(ui, 50, 10).grow(1);
             ui.key("b");
             fitBox(ui, 100, 10).grow(1);
         },
         125, 175},
        {"fill starts from zero",
         [](Ui& ui) {
             ui.key("a");
             fitBox(ui, 50, 10).fillWidth();
             ui.key("b");
             fitBox(ui, 100, 10).fillWidth();
         },
         150, 150},
        {"fill next to a fixed width",
         [](Ui& ui) {
             ui.key("a");
             fitBox(ui, 50, 10).fillWidth();
             ui.key("b");
             ui.box().width(100).height(10);
         },
         200, 100},
        {"no grow: fit sizes, space left over",
         [](Ui& ui) {
             ui.key("a");
             fitBox(ui, 50, 10);
             ui.key("b");
             fitBox(ui, 100, 10);
         },
         50, 100},
        {"shrink shares the shortfall by basis",
         [](Ui& ui) {
             ui.key("a");
             fitBox(ui, 200, 10).shrink(1);
             ui.key("b");
             fitBox(ui, 200, 10).shrink(1);
         },
         150, 150},
        {"an item frozen at its minimum, the rest shrinks more",
         [](Ui& ui) {
             ui.key("a");
             fitBox(ui, 200, 10).shrink(1).minWidth(170);
             ui.key("b");
             fitBox(ui, 200, 10).shrink(1);
         },
         170, 130},
        {"without shrink nothing gives way",
         [](Ui& ui) {
             ui.key("a");
             fitBox(ui, 200, 10).shrink(0);
             ui.key("b");
             fitBox(ui, 200, 10).shrink(0);
         },
         200, 200},
        {"containers shrink by default",
         [](Ui& ui) {
             ui.key("a");
             fitBox(ui, 300, 10);
             ui.key("b");
             fitBox(ui, 100, 10);
         },
         225, 75},
        {"a fixed width that may not shrink next to one that may",
         [](Ui& ui) {
             ui.key("a");
             ui.box().width(200).height(10).shrink(0);
             ui.key("b");
             ui.box().width(200).height(10);
         },
         200, 100},
        {"minimum width above the grown size",
         [](Ui& ui) {
             ui.key("a");
             fitBox(ui, 10, 10).minWidth(80);
             ui.key("b");
             fitBox(ui, 10, 10).grow(1);
         },
         80, 220},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h([&](Ui& ui) { ui.row().width(300).height(20)([&] { c.children(ui); }); }, {.size = {400, 100}});
        EXPECT_FLOAT_EQ(h.find(Query::key("a"))->bounds.w, c.a);
        EXPECT_FLOAT_EQ(h.find(Query::key("b"))->bounds.w, c.b);
    }
}

// A column too short for its items: those that do not scroll keep their content's height (a scroll area
// inside one counts as nothing), and a scroll area gives up its room first.
TEST(Layout, ItemsKeepTheirContentHeightAndScrollAreasGiveWay) {
    struct Case {
        const char* name;
        std::function<void(Ui&)> children;  // adds children keyed "a", "b" and "c"
        float a, b, c;
    };
    const auto list = [](Ui& ui, float content) {
        ui.key("b");
        ui.vscroll()([&] { ui.box().size(50, content); });
    };
    const Case cases[] = {
        {"header and footer beside a long list",
         [&](Ui& ui) {
             ui.key("a");
             fitBox(ui, 50, 30);
             list(ui, 300);
             ui.key("c");
             fitBox(ui, 50, 20);
         },
         30, 50, 20},
        {"a panel holding a list keeps its header",
         [&](Ui& ui) {
             ui.key("a");
             fitBox(ui, 50, 30);
             ui.key("b");
             ui.column().padding(5)([&] {
                 ui.key("c");
                 fitBox(ui, 50, 26);
                 ui.vscroll()([&] { ui.box().size(50, 500); });
             });
         },
         30, 70, 26},
        {"too little room for what cannot scroll: nothing is squeezed",
         [&](Ui& ui) {
             ui.key("a");
             fitBox(ui, 50, 60);
             list(ui, 300);
             ui.key("c");
             fitBox(ui, 50, 60);
         },
         60, 0, 60},
        {"a minimum height of 0 lifts the floor",
         [&](Ui& ui) {
             ui.key("a");
             fitBox(ui, 50, 100).minHeight(0);
             ui.key("b");
             fitBox(ui, 50, 100);
             ui.key("c");
             ui.box().size(50, 0);
         },
         0, 100, 0},
        {"a growing item keeps its content while its sibling grows",
         [&](Ui& ui) {
             ui.key("a");
             fitBox(ui, 50, 80).fillHeight();
             ui.key("b");
             ui.box().width(50).fillHeight();
             ui.key("c");
             ui.box().size(50, 0);
         },
         80, 20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h([&](Ui& ui) { ui.column().width(100).height(100)([&] { c.children(ui); }); }, {.size = {200, 200}});
        EXPECT_FLOAT_EQ(h.find(Query::key("a"))->bounds.h, c.a);
        EXPECT_FLOAT_EQ(h.find(Query::key("b"))->bounds.h, c.b);
        EXPECT_FLOAT_EQ(h.find(Query::key("c"))->bounds.h, c.c);
    }
}

// With content that continues past its edge a scroll area shows a slim resting thumb, widened while the
// pointer is over it; content that fits shows none.
TEST(Layout, ScrollAreaThatContinuesShowsItsThumb) {
    for (const float content : {80.f, 400.f}) {
        SCOPED_TRACE(content);
        Harness h(
            [&](Ui& ui) {
                ui.column().fill().background(hex("#FFFFFF"))([&] {
                    ui.vscroll().width(200).height(100)([&] { ui.box().width(200).height(content); });
                });
            },
            {.size = {300, 300}, .scale = 1});
        const auto inked = [&](int x) {
            int n = 0;
            for (int y = 0; y < 100; ++y) n += h.image().pixelColor(x, y) != QColor(255, 255, 255);
            return n;
        };
        const bool continues = content > 100;
        EXPECT_EQ(inked(196) > 0, continues) << "resting thumb";
        EXPECT_EQ(inked(193), 0) << "a resting thumb is slim";
        h.move({100, 50});
        EXPECT_EQ(inked(193) > 0, continues) << "the thumb widens under the pointer";
    }
}

// Rows, columns, boxes and pressables shrink like flex items, on both axes: a screen written as "a column
// of text in the window" stays inside the window, and only what says so keeps its size.
TEST(Layout, ContainersShrinkByDefaultOnBothAxes) {
    const std::string longText = "一段说明文字，比窄窗口宽得多，所以它必须在窗口里折行 and wrap inside it";
    using Make = std::function<El(Ui&)>;
    const std::pair<const char*, Make> kinds[] = {
        {"column", [](Ui& ui) { return ui.column(); }},
        {"row", [](Ui& ui) { return ui.row(); }},
        {"box", [](Ui& ui) { return ui.box(); }},
        {"pressable", [](Ui& ui) { return ui.pressable(); }},
    };
    for (const auto& [name, make] : kinds) {
        SCOPED_TRACE(name);
        // across a column: the text inside is held to the window's width and wraps
        Harness h(
            [&](Ui& ui) {
                ui.key("outer");
                make(ui)([&] {
                    ui.key("text");
                    ui.text(longText);
                });
            },
            {.size = {300, 300}});
        EXPECT_FLOAT_EQ(h.find(Query::key("outer"))->bounds.w, 300);
        EXPECT_LE(h.find(Query::key("text"))->bounds.w, 300);
        // along a row: two of them share the shortfall of a 300 px row by their widths
        Harness r(
            [&](Ui& ui) {
                ui.row().width(300)([&] {
                    ui.key("a");
                    make(ui)([&] { ui.box().size(300, 10); });
                    ui.key("b");
                    make(ui)([&] { ui.box().size(100, 10); });
                });
            },
            {.size = {400, 100}});
        EXPECT_FLOAT_EQ(r.find(Query::key("a"))->bounds.w, 225);
        EXPECT_FLOAT_EQ(r.find(Query::key("b"))->bounds.w, 75);
        // .shrink(0) keeps the fit size
        Harness k(
            [&](Ui& ui) {
                ui.key("outer");
                make(ui).shrink(0)([&] { ui.text(longText); });
            },
            {.size = {300, 300}});
        EXPECT_GT(k.find(Query::key("outer"))->bounds.w, 300);
    }
}

TEST(Layout, PaddingGapAndCentring) {
    Harness h(
        [](Ui& ui) {
            ui.key("col");
            ui.column().width(200).height(200).padding(10, 20, 30, 40).gap(5)([&] {
                ui.key("first");
                ui.box().size(50, 30);
                ui.key("second");
                ui.box().size(60, 40);
            });
            ui.key("centred");
            ui.row().width(300).height(100).center()([&] {
                ui.key("child");
                ui.box().size(100, 20);
            });
        },
        {.size = {400, 400}});
    const Rect first = h.find(Query::key("first"))->bounds;
    const Rect second = h.find(Query::key("second"))->bounds;
    EXPECT_EQ(first, (Rect{40, 10, 50, 30}));   // left padding 40, top 10
    EXPECT_EQ(second, (Rect{40, 45, 60, 40}));  // below the first, 5 apart
    const Rect child = h.find(Query::key("child"))->bounds;
    EXPECT_FLOAT_EQ(child.x, 100);  // (300 − 100) / 2
    EXPECT_FLOAT_EQ(child.y, 200 + 40);
    // padding with one, two and three values follows top, right, bottom, left
    Harness p(
        [](Ui& ui) {
            ui.key("one");
            ui.column().padding(7)([&] { ui.box().size(10, 10); });
            ui.key("two");
            ui.column().padding(3, 9)([&] { ui.box().size(10, 10); });
            ui.key("three");
            ui.column().padding(1, 2, 5)([&] { ui.box().size(10, 10); });
        },
        {.size = {200, 200}});
    EXPECT_EQ(p.find(Query::key("one"))->bounds.w, 24);
    EXPECT_EQ(p.find(Query::key("one"))->bounds.h, 24);
    EXPECT_EQ(p.find(Query::key("two"))->bounds.w, 28);
    EXPECT_EQ(p.find(Query::key("two"))->bounds.h, 16);
    EXPECT_EQ(p.find(Query::key("three"))->bounds.w, 14);
    EXPECT_EQ(p.find(Query::key("three"))->bounds.h, 16);
}

TEST(Layout, FillTakesTheCrossAxisAndGrowTheRest) {
    Harness h(
        [](Ui& ui) {
            ui.column().fill()([&] {
                ui.key("bar");
                ui.row().fillWidth().height(44);
                ui.key("body");
                ui.column().fillWidth().grow(1).minHeight(0);
                ui.key("footer");
                ui.row().fillWidth().height(36);
            });
        },
        {.size = {440, 560}});
    EXPECT_EQ(h.find(Query::key("bar"))->bounds, (Rect{0, 0, 440, 44}));
    EXPECT_EQ(h.find(Query::key("body"))->bounds, (Rect{0, 44, 440, 480}));
    EXPECT_EQ(h.find(Query::key("footer"))->bounds, (Rect{0, 524, 440, 36}));
}

TEST(Layout, WrappingTextGrowsDownAndSingleLineElides) {
    const std::string longText = "这是一段很长的说明文字，它在窄的列中会折成好几行 and some latin words too";
    Harness h(
        [&](Ui& ui) {
            ui.column().width(120)([&] {
                ui.key("wrapped");
                ui.text(longText).fontSize(13);
                ui.key("line");
                ui.text("x").fontSize(13);
            });
            ui.row().width(120)([&] {
                ui.key("single");
                ui.text(longText).fontSize(13).singleLine().grow(1);
                ui.box().size(40, 10).shrink(0);
            });
        },
        {.size = {300, 300}});
    const auto wrapped = h.find(Query::key("wrapped"));
    const float line = h.find(Query::key("line"))->bounds.h;
    EXPECT_LE(wrapped->bounds.w, 120);
    EXPECT_GE(wrapped->bounds.h, 3 * line - 1);  // several lines
    const auto single = h.find(Query::key("single"));
    EXPECT_FLOAT_EQ(single->bounds.w, 80);  // shrunk next to the fixed 40
    EXPECT_FLOAT_EQ(single->bounds.h, line);
    ASSERT_FALSE(single->visibleText.empty());
    EXPECT_NE(single->visibleText, longText);
    EXPECT_TRUE(single->visibleText.ends_with("…"));
    // the same text with room to spare is shown whole
    Harness wide(
        [&](Ui& ui) {
            ui.key("t");
            ui.text("短文本").singleLine();
        },
        {.size = {300, 100}});
    EXPECT_EQ(wide.find(Query::key("t"))->visibleText, "短文本");
}

TEST(Layout, WrappedRowFlowsOntoLines) {
    Harness h(
        [](Ui& ui) {
            ui.key("flow");
            ui.row().width(100).wrap().gap(10)([&] {
                for (int i = 0; i < 5; ++i) {
                    ui.key(i);
                    ui.box().size(40, 20);
                }
            });
        },
        {.size = {200, 200}});
    EXPECT_EQ(h.find(Query::key(0))->bounds, (Rect{0, 0, 40, 20}));
    EXPECT_EQ(h.find(Query::key(1))->bounds, (Rect{50, 0, 40, 20}));
    EXPECT_EQ(h.find(Query::key(2))->bounds, (Rect{0, 30, 40, 20}));
    EXPECT_EQ(h.find(Query::key(4))->bounds, (Rect{0, 60, 40, 20}));
    EXPECT_FLOAT_EQ(h.find(Query::key("flow"))->bounds.h, 80);
}

TEST(Layout, ScrollAreaClampsWheelAndBringsElementsIntoView) {
    int target = -1;
    Harness h(
        [&](Ui& ui) {
            ui.key("area");
            ui.vscroll().width(200).height(100)([&] {
                for (int i = 0; i < 10; ++i) {
                    ui.key(i);
                    El row = ui.box().fillWidth().height(30);
                    if (i == target) row.scrollIntoView();
                }
            });
        },
        {.size = {300, 300}});
    EXPECT_FLOAT_EQ(h.find(Query::key(0))->bounds.y, 0);
    EXPECT_TRUE(h.find(Query::key(9))->visualBounds.empty());  // clipped away
    h.wheel({50, 50}, 0, 50);
    EXPECT_FLOAT_EQ(h.find(Query::key(0))->bounds.y, -50);
    h.wheel({50, 50}, 0, 10000);  // clamped to content − viewport = 300 − 100
    EXPECT_FLOAT_EQ(h.find(Query::key(0))->bounds.y, -200);
    h.wheel({50, 50}, 0, -10000);
    EXPECT_FLOAT_EQ(h.find(Query::key(0))->bounds.y, 0);

    target = 6;  // rows 180..210: the smallest scroll that shows it with a 4 px margin is 114
    h.frame();
    EXPECT_FLOAT_EQ(h.find(Query::key(6))->bounds.y, 100 - 4 - 30);
    EXPECT_FLOAT_EQ(h.find(Query::key(6))->visualBounds.h, 30);
    target = 1;  // back above the viewport: scrolled so that it sits 4 px from the top
    h.frame();
    EXPECT_FLOAT_EQ(h.find(Query::key(1))->bounds.y, 4);
    h.frame();  // already visible: nothing moves
    EXPECT_FLOAT_EQ(h.find(Query::key(1))->bounds.y, 4);
}

TEST(Layout, NestedScrollPassesTheWheelOutwardAtItsEnd) {
    Harness h(
        [](Ui& ui) {
            ui.key("outer");
            ui.vscroll().width(200).height(100)([&] {
                ui.key("inner");
                ui.vscroll().fillWidth().height(60)([&] {
                    ui.key("content");
                    ui.box().fillWidth().height(90);
                });
                ui.key("below");
                ui.box().fillWidth().height(200);
            });
        },
        {.size = {300, 300}});
    h.wheel({50, 30}, 0, 20);  // the inner area has 30 px of room
    EXPECT_FLOAT_EQ(h.find(Query::key("content"))->bounds.y, -20);
    EXPECT_FLOAT_EQ(h.find(Query::key("inner"))->bounds.y, 0);
    h.wheel({50, 30}, 0, 10);
    h.wheel({50, 30}, 0, 40);  // inner at its end: the outer one scrolls
    EXPECT_FLOAT_EQ(h.find(Query::key("inner"))->bounds.y, -40);
}

TEST(Layout, ScaleAndTranslateMoveOnlyWhatIsPainted) {
    Harness h(
        [](Ui& ui) {
            ui.key("moved");
            ui.box().size(100, 50).scale(0.5f).translate(10, 20);
        },
        {.size = {300, 300}});
    const auto f = h.find(Query::key("moved"));
    EXPECT_EQ(f->bounds, (Rect{0, 0, 100, 50}));
    // translate first, then scale about the centre (50, 25)
    EXPECT_EQ(f->visualBounds, (Rect{30, 22.5f, 50, 25}));
}

}  // namespace

namespace {

TEST(Layout, ScrollbarTrackPagesAndTheThumbDrags) {
    using namespace kit;
    Harness h(
        [](Ui& ui) {
            ui.vscroll().width(200).height(100)([&] {
                for (int i = 0; i < 10; ++i) {
                    ui.key(i);
                    ui.box().fillWidth().height(30);
                }
            });
        },
        {.size = {300, 300}});
    const auto top = [&] { return h.find(Query::key(0))->bounds.y; };
    // the thumb is 32 long (96 × 100 / 300) at the top of the 2 px-inset track: a press below it pages
    h.click({196, 80});
    EXPECT_FLOAT_EQ(top(), -100);
    h.click({196, 5});  // above the thumb (now at 2 + 32): one page back
    EXPECT_FLOAT_EQ(top(), 0);
    // dragging the thumb 32 px of its 64 px travel scrolls half of the 200 px room
    h.move({196, 18});
    h.press({196, 18});
    h.move({196, 50});
    EXPECT_FLOAT_EQ(top(), -100);
    h.move({196, 500});  // clamped at the end
    h.release({196, 500});
    EXPECT_FLOAT_EQ(top(), -200);
}

}  // namespace

namespace {

TEST(Layout, WheelNotchesGlideUnlessMotionIsReduced) {
    using namespace kit;
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "motion");
        Harness h(
            [](Ui& ui) {
                ui.vscroll().width(200).height(100)([&] {
                    ui.key("content");
                    ui.box().fillWidth().height(400);
                });
            },
            {.size = {300, 300}, .reducedMotion = reduced});
        const auto top = [&] { return h.find(Query::key("content"))->bounds.y; };
        h.wheel({50, 50}, 0, 48, false);
        if (reduced) {
            EXPECT_FLOAT_EQ(top(), -48);  // at once
            continue;
        }
        EXPECT_GT(top(), -48);  // on its way
        h.advance(0.05);
        EXPECT_LT(top(), 0);
        EXPECT_GT(top(), -48);
        h.wheel({50, 50}, 0, 48, false);  // a second notch adds to where the first was going
        h.advance(0.3);
        EXPECT_FLOAT_EQ(top(), -96);
        h.advance(1);  // the scrollbar fades away, then nothing runs
        const int n = h.frames();
        h.advance(1);
        EXPECT_EQ(h.frames(), n);
    }
}

}  // namespace
