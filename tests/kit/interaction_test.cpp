// Input through the harness: hover, clicks, disabled subtrees, identity, keys, focus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/harness.h"
#include "kit/window.h"

namespace {

using namespace kit;

TEST(Interaction, HoverChangesTheLookAndLeavingRestoresIt) {
    const Color hover = Color::rgba(1, 2, 3);
    Harness h(
        [&](Ui& ui) {
            ui.key("gap");
            ui.box().size(100, 40);
            // The handle is kept so that the view can ask for the hover state and set the
            // background while it is still building the element.
            El b = ui.pressable().size(100, 40).label("target");
            if (b.hovered()) b.background(hover);
        },
        {.size = {200, 200}});
    const auto q = Query::label("target");
    // Alpha 0 means that no background was set, which is the resting look the element must return
    // to.
    EXPECT_EQ(h.find(q)->background.a, 0);
    h.move(h.find(q)->bounds.center());
    EXPECT_TRUE(h.find(q)->hovered);
    EXPECT_EQ(h.find(q)->background, hover);
    // This point lies in the gap box above the target, so the pointer leaves the element while
    // staying inside the window.
    h.move({50, 20});
    EXPECT_FALSE(h.find(q)->hovered);
    EXPECT_EQ(h.find(q)->background.a, 0);
}

TEST(Interaction, EachClickIsReportedOnceEvenWhenQueuedTogether) {
    int clicks = 0, framesWithClick = 0;
    Harness h(
        [&](Ui& ui) {
            const bool c = ui.pressable().size(80, 30).label("b").clicked();
            const bool again = ui.scene().clickedId(0) || c;  // asking twice gives the same answer
            // clicked() is a yes or no for the frame, so two clicks delivered in one frame would
            // raise both counters only once.
            if (c) ++clicks, ++framesWithClick;
            (void)again;
        },
        {.size = {200, 100}, .autoSettle = false});
    // With autoSettle off, the events below pile up until settle() is called, which is what puts
    // two complete clicks in the queue together.
    const Point p = h.find(Query::label("b"))->bounds.center();
    h.move(p);
    h.press(p);
    h.release(p);
    h.press(p);
    h.release(p);
    const int before = h.frames();
    h.settle();
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(framesWithClick, 2);
    EXPECT_GE(h.frames() - before, 2);  // one frame for each click
    // Settling again with an empty queue must not replay the last click.
    h.settle();
    EXPECT_EQ(clicks, 2);
}

TEST(Interaction, ReleaseOutsideThePressedElementIsNoClick) {
    int clicks = 0;
    Harness h(
        [&](Ui& ui) {
            ui.row()([&] {
                // Both elements add to the same counter, so the test fails whether the click is
                // credited to where the press began or to where it ended.
                if (ui.pressable().size(50, 30).label("a").clicked()) ++clicks;
                if (ui.pressable().size(50, 30).label("other").clicked()) ++clicks;
            });
        },
        {.size = {200, 100}});
    h.press(h.find(Query::label("a"))->bounds.center());
    EXPECT_TRUE(h.find(Query::label("a"))->pressed);
    h.release(h.find(Query::label("other"))->bounds.center());
    EXPECT_EQ(clicks, 0);
}

TEST(Interaction, ClickGoesToTheDeepestInteractiveElement) {
    std::vector<std::string> clicked;
    Harness h(
        [&](Ui& ui) {
            // The handle outlives the building of its children, so the view can ask for the outer
            // click after the inner one.
            El outer = ui.pressable().size(200, 100).padding(20).label("outer");
            outer([&] {
                ui.text("plain text lets the click through");
                if (ui.pressable().size(50, 30).label("inner").clicked()) clicked.push_back("inner");
            });
            if (outer.clicked()) clicked.push_back("outer");
        },
        {.size = {300, 200}});
    h.click(Query::label("inner"));
    h.click(Query::text("plain text lets the click through"));
    // Exactly one entry for each click: the inner click is not also reported by the outer element,
    // and the click on the text falls through to it.
    EXPECT_EQ(clicked, (std::vector<std::string>{"inner", "outer"}));
}

TEST(Interaction, DisabledSubtreeTakesNoHoverClickOrFocus) {
    int clicks = 0;
    bool on = false;
    Harness h(
        [&](Ui& ui) {
            // Only the column is disabled; the elements inside set nothing themselves and must
            // inherit it.
            ui.column().disabled(true).label("group")([&] {
                El b = ui.pressable().size(80, 30).label("inside");
                if (b.hovered()) b.background(Color::rgba(255, 0, 0));
                if (b.clicked()) ++clicks;
                ui.toggle(on).label("switch");
            });
        },
        {.size = {200, 200}});
    h.click(Query::label("inside"));
    h.click(Query::label("switch"));
    // Tab must find nothing to focus in the group, so the Space that follows has no element to
    // activate.
    h.key(Key::Tab);
    h.key(Key::Space);
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(on);
    const auto f = h.find(Query::label("inside"));
    EXPECT_TRUE(f->disabled);
    EXPECT_FALSE(f->hovered);
    EXPECT_FALSE(f->focused);
    EXPECT_EQ(f->background.a, 0);
}

// A row that is a checkbox with content of its own, disabled while the program works, holding a button
// that sets its own state and so stays live.
TEST(Interaction, CheckedRowDisabledWhileItsOwnButtonStaysLive) {
    bool include = true, working = false;
    int opens = 0, quiet = 0;
    Harness h(
        [&](Ui& ui) {
            // The row only displays include and does not flip it. The view does that itself when
            // row.clicked() reports a click, unlike a toggle, which writes to its own boolean.
            El row = ui.pressable().fillWidth().padding(12).gap(12).label("原型 A").checked(include).disabled(working);
            row([&] {
                ui.text("原型 A").grow(1);
                // An explicit disabled(false) overrides the state inherited from the row, whereas
                // the next button sets nothing and follows the row.
                if (ui.pressable().size(26, 26).label("打开").disabled(false).clicked()) ++opens;
                if (ui.pressable().size(26, 26).label("跟随").clicked()) ++quiet;  // no state of its own
            });
            if (row.clicked()) include = !include;
        },
        {.size = {300, 100}});
    const auto rowQuery = Query::label("原型 A");
    EXPECT_TRUE(h.find(rowQuery)->checked);
    EXPECT_TRUE(h.find(rowQuery)->checkable);
    h.click(Query::text("原型 A"));
    EXPECT_FALSE(include);
    EXPECT_FALSE(h.find(rowQuery)->checked);
    h.click(Query::label("打开"));  // a click on the button is the button's, not the row's
    EXPECT_EQ(opens, 1);
    EXPECT_FALSE(include);

    // The flag takes effect only when the view runs again, so a frame is needed before the clicks
    // that must be ignored.
    working = true;
    h.frame();
    h.click(Query::text("原型 A"));
    h.click(Query::label("跟随"));
    // include was already false, so a click that leaked through to the row would show here as
    // true.
    EXPECT_FALSE(include);
    EXPECT_EQ(quiet, 0);
    EXPECT_TRUE(h.find(rowQuery)->disabled);
    EXPECT_TRUE(h.find(Query::label("跟随"))->disabled);
    EXPECT_FALSE(h.find(Query::label("打开"))->disabled);
    h.click(Query::label("打开"));
    EXPECT_EQ(opens, 2);
    // and it can still be reached with the keyboard
    h.key(Key::Tab);
    // The row and the other button are disabled, which leaves this button as the only place where
    // Tab can stop.
    EXPECT_TRUE(h.find(Query::label("打开"))->focused);
    h.key(Key::Enter);
    EXPECT_EQ(opens, 3);
}

TEST(Interaction, SwitchAndCheckboxFlipTheirBooleanOncePerClick) {
    bool on = false, checked = true;
    int changes = 0;
    Harness h(
        [&](Ui& ui) {
            ui.column()([&] {
                // toggle writes the new value into the boolean while the view is being built, so
                // elements built after it in the same frame, such as the echo text, already see
                // it. changed() reports that flip.
                if (ui.toggle(on).label("switch").changed()) ++changes;
                if (ui.checkbox(checked, "同意").changed()) ++changes;
                // The key gives the test a fixed way to find this element, since its text is what
                // changes.
                ui.key("echo");
                ui.text(on ? "on" : "off");  // reads the new value in the same frame
            });
        },
        {.size = {300, 200}});
    h.click(Query::label("switch"));
    EXPECT_TRUE(on);
    EXPECT_TRUE(h.find(Query::label("switch"))->checked);
    EXPECT_EQ(h.find(Query::key("echo"))->visibleText, "on");
    // Clicking the caption counts as clicking the checkbox.
    h.click(Query::text("同意"));
    EXPECT_FALSE(checked);
    EXPECT_EQ(changes, 2);
    h.advance(1.0);  // the thumb slide ends, then nothing runs
    // Taken after the animation has ended, so that any later increase would mean frames are
    // running without a cause.
    const int n = h.frames();
    h.advance(2.0);
    EXPECT_TRUE(h.idle());
    EXPECT_EQ(h.frames(), n);
}

TEST(Interaction, KeyedRowsKeepTheirStateWhenRowsAreInserted) {
    std::vector<std::string> rows{"b", "c"};
    Harness h(
        [&](Ui& ui) {
            ui.column()([&] {
                for (const std::string& r : rows) {
                    // The key names the element built next, so identity follows the row's name
                    // rather than its position.
                    ui.key(r);
                    ui.vscroll().width(100).height(20)(
                        [&] { ui.box().size(100, 100); });  // scroll offset lives in the kit
                }
                ui.key("focus-me");
                ui.pressable().size(10, 10).label("focus-me");
            });
        },
        {.size = {200, 200}});
    // After the insertion below, "c" moves from the second place to the third, but its id must
    // stay the same because scroll offset and focus are attached to it.
    const Id before = h.find(Query::key("c"))->id;
    // The area shows 20 of 100 px, so it has 80 px of room and a wheel of 30 is not clamped.
    h.wheel(h.find(Query::key("c"))->bounds.center(), 0, 30);
    h.click(Query::label("focus-me"));
    rows.insert(rows.begin(), "a");
    h.frame();
    EXPECT_EQ(h.find(Query::key("c"))->id, before);
    const auto c = h.find(Query::key("c"));
    const auto& nodes = h.scene().nodes();
    float childY = 0;
    // Looks for the direct child of the scroll area through the parent index, as the content box
    // has no key or label of its own.
    for (const Node& n : nodes)
        if (n.parent != noNode && nodes[n.parent].id == c->id) childY = n.pos[1];
    // Subtracting the area's own position cancels the shift caused by the new row and leaves only
    // the scroll offset.
    EXPECT_FLOAT_EQ(childY - c->bounds.y, -30);  // still scrolled
    EXPECT_TRUE(h.find(Query::label("focus-me"))->focused);
}

TEST(Interaction, KeysReachTheViewAndEscapeIsConsumedOnce) {
    int downs = 0, downsInList = 0, escapes = 0;
    Harness h(
        [&](Ui& ui) {
            // Asked on ui, a key is seen wherever the focus is; asked on an element, as further
            // down, it counts only while the focus is inside that element.
            if (ui.keyPressed(Key::Down)) ++downs;
            if (ui.escape()) ++escapes;
            // Runs on every frame the view is built, so it also covers the one frame in which the
            // line above has just taken the Escape.
            EXPECT_FALSE(ui.escape());  // consumed already
            El list = ui.column().label("list");
            list([&] { ui.pressable().size(50, 20).label("item"); });
            if (list.keyPressed(Key::Down)) ++downsInList;
            ui.pressable().size(50, 20).label("elsewhere");
        },
        {.size = {200, 200}});
    h.key(Key::Down);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(downsInList, 0);  // focus is not inside the list
    // The click is made for its side effect: it moves the focus to the item, and so into the list.
    h.click(Query::label("item"));
    h.key(Key::Down);
    EXPECT_EQ(downs, 2);
    EXPECT_EQ(downsInList, 1);
    h.key(Key::Escape);
    EXPECT_EQ(escapes, 1);
}

// Views see the modifiers held with a key: Shift+Down is not Down, and each asks for what it means.
TEST(Interaction, KeysCarryTheirModifiers) {
    int downs = 0, shiftDowns = 0, shiftDownsInList = 0;
    Harness h(
        [&](Ui& ui) {
            // A call without modifiers matches only the bare key, so neither Shift+Down nor
            // Ctrl+Down reaches this counter.
            if (ui.keyPressed(Key::Down)) ++downs;
            if (ui.keyPressed(Key::Down, {.shift = true})) ++shiftDowns;
            El list = ui.column().label("list");
            list([&] { ui.pressable().size(50, 20).label("item"); });
            if (list.keyPressed(Key::Down, {.shift = true})) ++shiftDownsInList;
        },
        {.size = {200, 200}});
    h.key(Key::Down, {.shift = true});
    // Nobody asks for Ctrl+Down, so this press must leave all three counters alone.
    h.key(Key::Down, {.ctrl = true});
    EXPECT_EQ(downs, 0);
    EXPECT_EQ(shiftDowns, 1);
    h.click(Query::label("item"));
    h.key(Key::Down, {.shift = true});
    h.key(Key::Down);
    // In total there was one bare Down and two with Shift, and only the second of those came while
    // the focus was inside the list.
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(shiftDowns, 2);
    EXPECT_EQ(shiftDownsInList, 1);
}

TEST(Interaction, TabMovesFocusInTreeOrderAndSpaceClicks) {
    int a = 0, b = 0;
    Harness h(
        [&](Ui& ui) {
            ui.column()([&] {
                if (ui.button("A").label("A").clicked()) ++a;
                ui.text("not focusable");
                if (ui.pressable().size(40, 20).label("B").clicked()) ++b;
            });
        },
        {.size = {200, 200}});
    // Nothing has the focus yet, so the first Tab goes to the first focusable element.
    h.key(Key::Tab);
    EXPECT_TRUE(h.find(Query::label("A"))->focused);
    h.key(Key::Tab);
    EXPECT_TRUE(h.find(Query::label("B"))->focused);
    h.key(Key::Space);
    EXPECT_EQ(b, 1);
    h.key(Key::Tab);  // wraps round
    EXPECT_TRUE(h.find(Query::label("A"))->focused);
    h.key(Key::Tab, {.shift = true});
    EXPECT_TRUE(h.find(Query::label("B"))->focused);
    h.key(Key::Enter);
    EXPECT_EQ(b, 2);
    // A received the focus twice but was never activated, so moving the focus alone must not count
    // as a click.
    EXPECT_EQ(a, 0);
    h.key(Key::Escape);  // not consumed by the view: clears focus in a window
    EXPECT_FALSE(h.find(Query::label("B"))->focused);
}

TEST(Interaction, FocusRequestAndDisappearingFocus) {
    bool show = true, request = false;
    Harness h(
        [&](Ui& ui) {
            if (show) {
                El e = ui.pressable().size(40, 20).label("x");
                // Asked for during the build, on every frame in which the request is set and the
                // element exists.
                if (request) e.focus();
            }
        },
        {.size = {200, 200}});
    request = true;
    h.frame();
    EXPECT_TRUE(h.find(Query::label("x"))->focused);
    // The request stays set, but the element is no longer built, so nothing can take the focus
    // again.
    show = false;
    h.frame();
    // Id 0 stands for no focus: once its element is gone, the scene must not hold on to the old
    // id.
    EXPECT_EQ(h.scene().focusId(), 0u);
}

TEST(Interaction, PointerMovesThatChangeNothingRunNoFrame) {
    Harness h([](Ui& ui) { ui.pressable().size(100, 100).label("p"); }, {.size = {300, 300}});
    h.move({10, 10});
    // Counted after the pointer has entered, so the frame that entering may cause is not included.
    const int n = h.frames();
    // Both moves stay inside the 100 × 100 element, so the hovered elements remain the same.
    h.move({20, 20});
    h.move({30, 40});
    EXPECT_EQ(h.frames(), n);
    h.move({200, 200});  // leaves the element: the hover chain changed
    EXPECT_GT(h.frames(), n);
}

}  // namespace

namespace {

TEST(Interaction, DragRegionExcludesControlsInsideIt) {
    using namespace kit;
    Harness h(
        [](Ui& ui) {
            ui.row().fillWidth().height(44).dragsWindow().label("title")([&] {
                ui.text("TessraDrop");
                ui.pressable().size(26, 26).label("button").tooltip("提示");
            });
            ui.box().size(10, 10);
        },
        {.size = {300, 200}});
    // The text is not interactive, so the row behind it still counts as a drag region at that
    // point.
    EXPECT_TRUE(h.scene().dragRegionAt(h.find(Query::text("TessraDrop"))->bounds.center()));
    EXPECT_FALSE(h.scene().dragRegionAt(h.find(Query::label("button"))->bounds.center()));
    // This point is below the 44 px row, so the region ends with the element that asked for it.
    EXPECT_FALSE(h.scene().dragRegionAt({5, 100}));
    EXPECT_EQ(h.find(Query::label("button"))->tooltip, "提示");
}

TEST(Interaction, DeveloperOverlayPaintsOverTheFrame) {
    using namespace kit;
    Harness h([](Ui& ui) { ui.pressable().size(100, 40).label("p"); }, {.size = {300, 200}});
    // A deep copy keeps this picture intact while later frames paint into the harness image.
    const QImage plain = h.image().copy();
    h.window().setDevToolsVisible(true);
    // The overlay is switched on the window directly rather than through an input call of the
    // harness, so the test settles explicitly before looking at the image.
    h.settle();
    EXPECT_FALSE(imagesMatch(plain, h.image(), 0));
    h.window().setDevToolsVisible(false);
    h.settle();
    // With a tolerance of 0, hiding the overlay has to restore every pixel it covered.
    EXPECT_TRUE(imagesMatch(plain, h.image(), 0));
}

}  // namespace
