// Long lists that build only the rows in or near their view (El::rows): the rows shown after scrolling,
// the whole list's scroll range, hover, keyboard focus, rows of measured heights and revealing a row.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/harness.h"
#include "kit/scene.h"

namespace {

using namespace kit;

constexpr float rowH = 30, gap = 2, pad = 4;
constexpr Size window{200, 300};

// The row list of the last frame.
const Node& listNode(const Surface& s) {
    for (const Node& n : s.scene().nodes())
        if (n.rowList) return n;
    throw std::runtime_error("no row list");
}

// The rows the last frame built, in order.
std::vector<Found> builtRows(const Surface& s) {
    std::vector<Found> out;
    for (const Node& n : s.scene().nodes())
        if (n.kind == Kind::Pressable) out.push_back(*s.find(Query::label(n.label)));
    return out;
}

// The rows of a list of `count` rows of `height(i)` each, labelled "row <i>", hovered rows tinted.
struct List {
    std::size_t count = 10000;
    std::function<float(std::size_t)> height = [](std::size_t) { return rowH; };
    std::size_t reveal = noRow;
    float estimate = rowH;
    std::vector<std::size_t> built;  // the rows the last frame built
    void view(Ui& ui) {
        built.clear();
        ui.vscroll().fill().padding(pad).gap(gap).rows(count, {.estimate = estimate, .reveal = reveal}, [&](std::size_t i) {
            built.push_back(i);
            El row = ui.pressable().fillWidth().height(height(i)).label(fmt::format("row {}", i));
            if (row.hovered()) row.background(Color::rgba(1, 2, 3));
        });
    }
};

// Every row that meets the view is built and placed where the whole list would put it.
void expectRowsInView(Surface& h, const List& list, float scroll) {
    float top = pad - scroll;
    std::size_t inView = 0;
    for (std::size_t i = 0; i < list.count && top < window.h; ++i) {
        const float bottom = top + list.height(i);
        if (bottom > 0) {
            ++inView;
            const auto row = h.find(Query::label(fmt::format("row {}", i)));
            ASSERT_TRUE(row) << "row " << i << " meets the view";
            EXPECT_FLOAT_EQ(row->bounds.y, top) << "row " << i;
            EXPECT_FLOAT_EQ(row->bounds.h, list.height(i)) << "row " << i;
        }
        top = bottom + gap;
    }
    EXPECT_GT(inView, 0u);
}

TEST(Rows, ScrollingShowsTheRowsOfTheWholeList) {
    List list;
    Harness h([&](Ui& ui) { list.view(ui); }, {.size = window});
    const float whole = 2 * pad + static_cast<float>(list.count) * rowH + static_cast<float>(list.count - 1) * gap;
    EXPECT_FLOAT_EQ(listNode(h).content[1], whole) << "the scroll range is the whole list's";
    EXPECT_EQ(listNode(h).rowCount, list.count);
    expectRowsInView(h, list, 0);
    EXPECT_FALSE(h.find(Query::label(fmt::format("row {}", list.count - 1)))) << "far rows are not built";

    struct Step {
        float wheel, scroll;  // a pixel scroll and where the list then stands
    };
    for (const Step s : {Step{1000, 1000}, Step{123.5f, 1123.5f}, Step{-500, 623.5f}, Step{5e6f, whole - window.h}}) {
        SCOPED_TRACE(fmt::format("scrolled to {}", s.scroll));
        h.wheel({100, 150}, 0, s.wheel);
        EXPECT_FLOAT_EQ(h.scene().stateOf(listNode(h).id)->scroll[1], s.scroll);
        if (s.scroll < whole - window.h) {
            expectRowsInView(h, list, s.scroll);
            EXPECT_FALSE(h.find(Query::label(fmt::format("row {}", list.count - 1)))) << "far rows are not built";
        }
    }
    const auto last = h.find(Query::label(fmt::format("row {}", list.count - 1)));
    ASSERT_TRUE(last) << "at the end the last row is built";
    EXPECT_FLOAT_EQ(last->bounds.bottom(), window.h - pad);
    EXPECT_FALSE(h.find(Query::label("row 0")));
}

TEST(Rows, WheelNotchesBuildTheRowsTheyGlideTo) {
    List list;
    Harness h([&](Ui& ui) { list.view(ui); }, {.size = window});
    h.wheel({100, 150}, 0, 900, false);  // eased in over 120 ms of the clock
    for (int step = 0; step < 10; ++step) {
        h.advance(1.0 / 60);
        const float scroll = h.scene().stateOf(listNode(h).id)->scroll[1];
        SCOPED_TRACE(fmt::format("at {}", scroll));
        expectRowsInView(h, list, scroll);
    }
}

TEST(Rows, HoverFollowsThePointerAcrossScrolling) {
    List list;
    Harness h([&](Ui& ui) { list.view(ui); }, {.size = window});
    const Point pointer{100, pad + rowH / 2};
    h.move(pointer);
    EXPECT_TRUE(h.find(Query::label("row 0"))->hovered);
    EXPECT_EQ(h.find(Query::label("row 0"))->background, Color::rgba(1, 2, 3));
    h.wheel(pointer, 0, 10 * (rowH + gap));  // row 10 moves under the pointer
    const auto under = h.find(Query::label("row 10"));
    ASSERT_TRUE(under);
    EXPECT_TRUE(under->hovered);
    EXPECT_EQ(under->background, Color::rgba(1, 2, 3));
    for (const Found& f : builtRows(h))
        if (f.hovered) {
            EXPECT_EQ(f.label, "row 10") << "one hovered row";
        }
}

TEST(Rows, TheFocusedRowStaysBuiltWhileScrolledAway) {
    List list;
    Harness h([&](Ui& ui) { list.view(ui); }, {.size = window});
    h.key(Key::Tab);
    ASSERT_TRUE(h.find(Query::label("row 0"))->focused);
    h.wheel({100, 150}, 0, 3000);
    const auto focused = h.find(Query::label("row 0"));
    ASSERT_TRUE(focused) << "the row holding focus is kept";
    EXPECT_TRUE(focused->focused);
    EXPECT_TRUE(focused->visualBounds.empty()) << "out of view";
    expectRowsInView(h, list, 3000);
    h.wheel({100, 150}, 0, -3000);
    EXPECT_TRUE(h.find(Query::label("row 0"))->focused);
    EXPECT_FLOAT_EQ(h.find(Query::label("row 0"))->bounds.y, pad);
}

TEST(Rows, RevealBringsAFarRowIntoView) {
    List list;
    Harness h([&](Ui& ui) { list.view(ui); }, {.size = window});
    for (const std::size_t target : {std::size_t{7000}, std::size_t{9999}, std::size_t{0}, std::size_t{4321}}) {
        SCOPED_TRACE(target);
        list.reveal = target;
        h.frame();
        h.settle();
        list.reveal = noRow;
        const auto row = h.find(Query::label(fmt::format("row {}", target)));
        ASSERT_TRUE(row);
        EXPECT_GE(row->bounds.y, 0);
        EXPECT_LE(row->bounds.bottom(), window.h);
        expectRowsInView(h, list, h.scene().stateOf(listNode(h).id)->scroll[1]);
    }
}

// Rows of 20, 45 and 70 px under an estimate of 30: the rows in view are measured as they are built,
// nothing in view moves from one frame to the next, and no part of the view is left empty.
TEST(Rows, RowsOfMeasuredHeightsStayInPlace) {
    List list;
    list.count = 3000;
    list.height = [](std::size_t i) { return 20.f + 25.f * static_cast<float>(i % 3); };
    Harness h([&](Ui& ui) { list.view(ui); }, {.size = window});
    for (const float wheel : {400.f, 2000.f, 35000.f, -1000.f, -30000.f}) {
        SCOPED_TRACE(fmt::format("wheel {}", wheel));
        h.wheel({100, 150}, 0, wheel);
        std::vector<Found> shown;
        for (const Found& f : builtRows(h))
            if (!f.visualBounds.empty()) shown.push_back(f);
        ASSERT_FALSE(shown.empty());
        // contiguous: each row starts a gap below the one before, and together they cover the view
        for (std::size_t k = 1; k < shown.size(); ++k)
            EXPECT_FLOAT_EQ(shown[k].bounds.y, shown[k - 1].bounds.bottom() + gap) << shown[k].label;
        EXPECT_LE(shown.front().bounds.y, 0 + pad);
        EXPECT_GE(shown.back().bounds.bottom(), window.h - pad);
        for (const Found& f : shown) {
            const std::size_t i = std::stoul(f.label.substr(4));
            EXPECT_FLOAT_EQ(f.bounds.h, list.height(i)) << f.label;
        }
        // another frame with nothing changed shows the same rows at the same places
        const Found top = shown.front();
        h.scene().requestFrame();
        h.settle();
        const auto again = h.find(Query::label(top.label));
        ASSERT_TRUE(again);
        EXPECT_FLOAT_EQ(again->bounds.y, top.bounds.y);
    }
}

TEST(Rows, AnEmptyListBuildsNothing) {
    List list;
    list.count = 0;
    Harness h([&](Ui& ui) { list.view(ui); }, {.size = window});
    EXPECT_TRUE(list.built.empty());
    EXPECT_EQ(listNode(h).rowCount, 0u);
}

}  // namespace
