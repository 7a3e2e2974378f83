// What screen readers see of a real window: the flattened element tree behind the host widget, roles,
// names, states, the press action, interface lifetime and the change events.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleEvent>
#include <QAccessibleInterface>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QCoreApplication>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "kit/a11y.h"
#include "kit/app.h"
#include "kit/host_widget.h"
#include "kit/scene.h"
#include "kit/ui.h"
#include "kit/window.h"

namespace {

// The literals in this file are UTF-8 with Chinese names, so the conversion is spelled out once
// here for comparing with the QString values Qt returns.
QString q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Takes a snapshot of the children in index order, null entries included, so positions in the
// vector match the child indexes. The pointers are borrowed; after a frame that removes elements,
// the list has to be taken again.
std::vector<QAccessibleInterface*> childrenOf(QAccessibleInterface* root) {
    std::vector<QAccessibleInterface*> out;
    for (int i = 0; i < root->childCount(); ++i) out.push_back(root->child(i));
    return out;
}

// Returns the first child with that name, or null if none has it. Only direct children are
// searched, which is enough for a window because its elements are listed flat.
QAccessibleInterface* childNamed(QAccessibleInterface* root, const QString& name) {
    for (QAccessibleInterface* c : childrenOf(root))
        if (c && c->text(QAccessible::Name) == name) return c;
    return nullptr;
}

// Null children appear as "(null)" rather than being skipped, so a missing interface shows up in
// the comparison at its position.
std::vector<std::string> names(QAccessibleInterface* root) {
    std::vector<std::string> out;
    for (QAccessibleInterface* c : childrenOf(root))
        out.push_back(c ? c->text(QAccessible::Name).toStdString() : "(null)");
    return out;
}

// Acts as a screen reader would, through the action interface. It only triggers the action: the
// view learns of the click while a frame is built, so tests call settle() before looking at
// counters. A failed ASSERT leaves just this helper, and the calling test goes on.
void press(QAccessibleInterface* iface) {
    ASSERT_NE(iface, nullptr);
    QAccessibleActionInterface* actions = iface->actionInterface();
    ASSERT_NE(actions, nullptr) << "elements offer the action interface";
    actions->doAction(QAccessibleActionInterface::pressAction());
}

// Accessibility events, as an assistive technology would receive them.
struct SeenEvent {
    // The record holds copies and no pointers, so it stays readable after the event has been
    // delivered and the element it was about has gone.
    QAccessible::Event type;
    QAccessible::Role role;
    QString name;
    QAccessible::State changed;  // StateChanged only
};
// The event callback is a plain function and cannot carry a fixture pointer, so the events live in
// one list shared by the whole process. TearDown and listen() empty it to keep tests apart.
std::vector<SeenEvent>& seenEvents() {
    static std::vector<SeenEvent> events;
    return events;
}
void recordEvent(QAccessibleEvent* e) {
    // Starts with no role and an empty name, which is what remains if the event has no interface
    // to ask.
    SeenEvent s{e->type(), QAccessible::NoRole, {}, {}};
    if (QAccessibleInterface* i = e->accessibleInterface()) {
        s.role = i->role();
        s.name = i->text(QAccessible::Name);
    }
    // Only a StateChanged event is a QAccessibleStateChangeEvent, so the cast is valid under this
    // check alone.
    if (e->type() == QAccessible::StateChanged)
        s.changed = static_cast<QAccessibleStateChangeEvent*>(e)->changedStates();
    seenEvents().push_back(s);
}
// A null name, the default, counts events of that type for any element. The test is isNull and not
// isEmpty, so an empty but non-null string would match just the elements without a name.
int countEvents(QAccessible::Event type, const QString& name = {}) {
    int n = 0;
    for (const SeenEvent& e : seenEvents())
        if (e.type == type && (name.isNull() || e.name == name)) ++n;
    return n;
}

// Shares one application among the tests and gives each its own window. A test sets the fields the
// view reads, opens the window, and later changes fields and calls redraw(), because the view sees
// a change only when a frame is built. Tests about events call listen() after opening, so that the
// first frame does not count.
class Accessibility : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QApplication keeps references to argc and argv for as long as it lives, so they are
        // static rather than local to this function.
        static int argc = 1;
        static char arg0[] = "kit_asset_tests";
        static char* argv[] = {arg0, nullptr};
        // Each test closes its only window, and the application must survive that to serve the
        // next test.
        app_ = std::make_unique<kit::App>(
            argc, argv, kit::AppInfo{.name = "KitAccessibilityTest", .quitOnLastWindowClosed = false});
    }
    // Destroys the application at the end of the suite, not during static destruction, when things
    // Qt relies on may already be gone.
    static void TearDownTestSuite() { app_.reset(); }

    void TearDown() override {
        // Recording stops before the window closes, so events from closing do not reach the shared
        // list. previousHandler_ is null unless a test installed its own handler.
        if (listening_) {
            QAccessible::installUpdateHandler(previousHandler_);
            kit::setAccessibilityObserver(nullptr);
            seenEvents().clear();
        }
        if (window_) {
            window_->close();
            window_ = nullptr;
        }
        // A closed window leaves the application's list only as events are processed. Waiting here
        // lets the next test start without it; the limit of 100 rounds keeps a window that will
        // not go from hanging the run.
        for (int i = 0; i < 100 && !app_->windows().empty(); ++i) QCoreApplication::processEvents();
    }

    // The window under test; the view reads and writes the fixture's fields, which outlive the window.
    kit::Window& open(kit::View view) {
        // The pointer is stored before settle(), which reads it. The first frame has been drawn by
        // the time this returns, so the element tree is ready to be queried.
        window_ = &app_->openWindow(kit::WindowOptions{.title = "A11y"}, std::move(view));
        settle();
        return *window_;
    }

    // Runs frames until none is pending.
    void settle() {
        for (int i = 0; i < 200; ++i) {
            QCoreApplication::processEvents();
            // Both conditions are needed: a window just opened may have no frame pending yet
            // because it has not drawn at all, and would pass for settled without the check on
            // frames().
            if (window_->scene().frames() > 0 && !window_->scene().framePending()) return;
        }
        // Reached after 200 rounds, for example when the view asks for a new frame on each one.
        // ADD_FAILURE does not stop the test, but names the cause before later checks fail in less
        // obvious ways.
        ADD_FAILURE() << "the window keeps requesting frames";
    }

    // A frame with nothing changed.
    void redraw() {
        window_->redraw();
        settle();
    }

    // Looks the interface up by the host widget on each call, so it can be used at any point while
    // the window is open.
    QAccessibleInterface* root() { return QAccessible::queryAccessibleInterface(window_->host()); }

    // Records the events the kit sends to assistive technology. Qt delivers them only where a platform
    // bridge is active (not on the offscreen platform), so the kit's observer stands in for one.
    void listen() {
        // Drops what earlier steps left behind, so counts start from this call.
        seenEvents().clear();
        kit::setAccessibilityObserver(recordEvent);
        listening_ = true;
    }

    // The common view: a plain column holding a labelled pressable, a text, a disabled pressable, a labelled
    // switch and an unlabelled column with a text inside.
    void uploadView(kit::Ui& ui) {
        // The view runs again for each frame. clicked() and changed() are true in the frame that
        // reports the action, which is why the counters go up here. The padding of 12 and the
        // sizes of 80 by 30 are relied on by the rectangle test.
        ui.column().fill().padding(12).gap(8)([&] {
            if (ui.pressable().label("上传").tooltip("上传到服务器").size(80, 30).clicked()) ++uploads;
            ui.text("拖入原型文件");
            if (ui.pressable().label("删除").size(80, 30).disabled().clicked()) ++deletes;
            if (ui.toggle(autoOpen).label("自动打开").changed()) ++toggles;
            // The state is a constant, so this element stays checked whatever is pressed. Giving a
            // pressable a checked state is what makes it a check box to a screen reader.
            ui.pressable().label("包含原型").size(80, 30).checked(true)([&] { ui.box().size(10, 10); });
            ui.pressable().label("选择团队").size(80, 30).opensPopup(listOpen);
            ui.column().gap(4)([&] { ui.text("内部文字"); });
            // The optional elements come last, so switching them on leaves the indexes of the
            // seven fixed ones as they were.
            if (extra) ui.text(extraText);
            if (focusSave) ui.button("保存").focus();
        });
    }
    kit::Window& openUploadView() {
        return open([this](kit::Ui& ui) { uploadView(ui); });
    }

    static inline std::unique_ptr<kit::App> app_;
    // Null when no window is open. A test that closes the window itself has to reset this, or
    // TearDown would close it a second time.
    kit::Window* window_ = nullptr;
    QAccessible::UpdateHandler previousHandler_ = nullptr;
    bool listening_ = false;

    // Counters written by the view, followed by the switches a test sets to change what the next
    // frame shows.
    int uploads = 0, deletes = 0, toggles = 0;
    bool autoOpen = true, extra = false, focusSave = false, listOpen = false;
    std::string extraText = "临时提示";
};

TEST_F(Accessibility, RootIsTheWindowAndListsTheFlattenedElements) {
    openUploadView();
    QAccessibleInterface* r = root();
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->isValid());
    EXPECT_EQ(r->role(), QAccessible::Window);
    EXPECT_EQ(r->text(QAccessible::Name), q("A11y"));

    // Plain columns are left out and pass their children up, in reading order.
    EXPECT_EQ(names(r), (std::vector<std::string>{"上传", "拖入原型文件", "删除", "自动打开", "包含原型", "选择团队", "内部文字"}));

    // The expected properties of one element. Just one row has a popup, so that member defaults to
    // false and the other rows can leave it out.
    struct Want {
        const char* name;
        QAccessible::Role role;
        bool disabled, checkable, checked, canPress;
        bool hasPopup = false;
    };
    // Rows are in reading order and matched by index. The disabled button must not offer the press
    // action, and texts do not offer it either, although each element still has an action
    // interface to ask.
    const std::vector<Want> wants{
        {"上传", QAccessible::Button, false, false, false, true},
        {"拖入原型文件", QAccessible::StaticText, false, false, false, false},
        {"删除", QAccessible::Button, true, false, false, false},
        {"自动打开", QAccessible::CheckBox, false, true, true, true},
        {"包含原型", QAccessible::CheckBox, false, true, true, true},
        {"选择团队", QAccessible::Button, false, false, false, true, true},
        {"内部文字", QAccessible::StaticText, false, false, false, false},
    };
    const auto kids = childrenOf(r);
    ASSERT_EQ(kids.size(), wants.size());
    for (std::size_t i = 0; i < wants.size(); ++i) {
        const Want& w = wants[i];
        QAccessibleInterface* c = kids[i];
        SCOPED_TRACE(w.name);
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(c->isValid());
        EXPECT_EQ(c->text(QAccessible::Name), q(w.name));
        EXPECT_EQ(c->role(), w.role);
        const QAccessible::State s = c->state();
        EXPECT_EQ(bool(s.disabled), w.disabled);
        EXPECT_EQ(bool(s.checkable), w.checkable);
        EXPECT_EQ(bool(s.checked), w.checked);
        EXPECT_EQ(bool(s.hasPopup), w.hasPopup);
        // hasPopup also serves as the expected value for expandable and collapsed: listOpen is
        // false here, so the one element with a popup is closed, and elements without one must
        // claim neither state.
        EXPECT_EQ(bool(s.expandable), w.hasPopup);
        EXPECT_EQ(bool(s.collapsed), w.hasPopup);  // its list is closed
        EXPECT_FALSE(s.expanded);
        EXPECT_FALSE(s.offscreen);
        ASSERT_NE(c->actionInterface(), nullptr);
        EXPECT_EQ(c->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()), w.canPress);
        // Navigation both ways, and the same interface each time it is asked for.
        EXPECT_EQ(c->parent(), r);
        // The parent, the index and the child lookup have to agree with each other, because a
        // screen reader moves in both directions and would lose its place otherwise.
        EXPECT_EQ(r->indexOfChild(c), static_cast<int>(i));
        EXPECT_EQ(r->child(static_cast<int>(i)), c);
        // The tree is one level deep: even the element that contains a box has no accessible
        // children.
        EXPECT_EQ(c->childCount(), 0);
    }
}

TEST_F(Accessibility, ElementsReportTheirDescriptionAndScreenRectangle) {
    kit::Window& w = openUploadView();
    QAccessibleInterface* upload = childNamed(root(), q("上传"));
    ASSERT_NE(upload, nullptr);
    EXPECT_EQ(upload->text(QAccessible::Description), q("上传到服务器"));
    EXPECT_TRUE(upload->state().focusable);
    EXPECT_FALSE(childNamed(root(), q("删除"))->state().focusable) << "a disabled element cannot take focus";

    const QRect rect = upload->rect();
    EXPECT_EQ(rect.size(), QSize(80, 30));
    // Accessible rectangles are in screen coordinates, so the expected corner is the widget's own
    // origin on screen plus the padding, wherever the window was placed.
    const QPoint origin = w.host()->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(rect.topLeft(), origin + QPoint(12, 12)) << "inside the column's padding, in screen coordinates";
    EXPECT_EQ(upload->window(), w.host()->windowHandle());
    // Hit testing in screen coordinates, as a screen reader's mouse review does.
    EXPECT_EQ(root()->childAt(rect.center().x(), rect.center().y()), upload);
}

TEST_F(Accessibility, FocusedElementReportsFocus) {
    // Set before the window opens, so the button asks for focus in the first frame and the state
    // can be read without a redraw.
    focusSave = true;
    openUploadView();
    QAccessibleInterface* save = childNamed(root(), q("保存"));
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->role(), QAccessible::Button);
    EXPECT_TRUE(save->state().focused);
    EXPECT_FALSE(childNamed(root(), q("上传"))->state().focused);
}

TEST_F(Accessibility, ClosingTheWindowReleasesElementInterfaces) {
    openUploadView();
    // Ids are kept instead of pointers, because the interfaces are expected to be deleted and a
    // pointer could no longer be used. Looking up the id of a deleted interface gives null.
    std::vector<QAccessible::Id> ids;
    for (QAccessibleInterface* c : childrenOf(root())) ids.push_back(QAccessible::uniqueId(c));
    // Makes sure there is something to check; with an empty list the final loop would pass without
    // testing anything.
    ASSERT_EQ(ids.size(), 7u);
    window_->close();
    window_ = nullptr;
    // The same wait as in TearDown, needed here because the interfaces are looked up only after
    // the window has really gone.
    for (int i = 0; i < 100 && !app_->windows().empty(); ++i) QCoreApplication::processEvents();
    ASSERT_TRUE(app_->windows().empty());
    for (QAccessible::Id id : ids) EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr);
}

TEST_F(Accessibility, PressActionClicksExactlyOnce) {
    openUploadView();
    press(childNamed(root(), q("上传")));
    settle();
    EXPECT_EQ(uploads, 1);
    // Two frames without a new press: if the click stayed set after being reported, uploads would
    // grow to 3.
    redraw();
    redraw();
    EXPECT_EQ(uploads, 1) << "the click is reported in one frame only";

    press(childNamed(root(), q("上传")));
    settle();
    EXPECT_EQ(uploads, 2) << "each press is a click of its own";
}

TEST_F(Accessibility, PressOnDisabledElementDoesNothing) {
    openUploadView();
    // The press is sent even though the element does not list the action, as a client may do so
    // regardless. The extra frame afterwards gives a delayed click the chance to show up.
    press(childNamed(root(), q("删除")));
    settle();
    redraw();
    EXPECT_EQ(deletes, 0);
}

TEST_F(Accessibility, PressingTheSwitchFlipsItAndItsCheckedState) {
    openUploadView();
    QAccessibleInterface* sw = childNamed(root(), q("自动打开"));
    ASSERT_NE(sw, nullptr);
    ASSERT_TRUE(sw->state().checked);
    press(sw);
    // sw is used on both sides of the press on purpose: it must report the state of the latest
    // frame, not the one at the time it was obtained.
    settle();
    EXPECT_FALSE(autoOpen);
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(childNamed(root(), q("自动打开")), sw) << "the element keeps its interface";
    EXPECT_FALSE(sw->state().checked);
    EXPECT_TRUE(sw->state().checkable);
    press(sw);
    settle();
    EXPECT_TRUE(autoOpen);
    EXPECT_TRUE(sw->state().checked);
    EXPECT_EQ(toggles, 2);
}

TEST_F(Accessibility, InterfaceOfAVanishedElementIsNoLongerValid) {
    extra = true;
    openUploadView();
    QAccessibleInterface* r = root();
    QAccessibleInterface* gone = childNamed(r, q("临时提示"));
    ASSERT_NE(gone, nullptr);
    ASSERT_TRUE(gone->isValid());
    // Taken while the element still exists, since the pointer cannot be relied on once it has
    // vanished.
    const QAccessible::Id goneId = QAccessible::uniqueId(gone);
    QAccessibleInterface* kept = childNamed(r, q("上传"));
    const int before = r->childCount();

    extra = false;
    redraw();
    EXPECT_EQ(r->childCount(), before - 1);
    EXPECT_EQ(childNamed(r, q("临时提示")), nullptr);
    // Deleted, or at least reporting itself invalid: never a live element.
    QAccessibleInterface* stale = QAccessible::accessibleInterface(goneId);
    // Both outcomes are accepted, so the interface may be deleted at once or later. What must not
    // happen is that it still answers as a live element.
    EXPECT_TRUE(stale == nullptr || !stale->isValid());
    if (stale) {
        EXPECT_EQ(stale->role(), QAccessible::NoRole);
    }
    EXPECT_EQ(childNamed(r, q("上传")), kept) << "elements that stay keep their interfaces";
    EXPECT_TRUE(kept->isValid());

    // The same text returns. The test asks for a valid interface with the right role, and leaves
    // open whether it is the earlier one.
    extra = true;
    redraw();
    QAccessibleInterface* back = childNamed(r, q("临时提示"));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isValid());
    EXPECT_EQ(back->role(), QAccessible::StaticText);
}

TEST_F(Accessibility, ScrollAreaIsAPaneAndClippedChildrenAreOffscreen) {
    open([](kit::Ui& ui) {
        // The area is 40 high and the first two rows of 20 fill it. The third is moved a further
        // 100 down, so no part of it can be visible.
        ui.vscroll().size(200, 40)([&] {
            ui.text("第一行").height(20);
            ui.text("第二行").height(20);
            ui.text("第五行").height(20).translate(0, 100);  // pushed fully below the visible part
        });
    });
    QAccessibleInterface* r = root();
    // Unlike a plain column, the scroll area is listed itself, with an empty name. Its rows follow
    // it as siblings rather than as its children, and the clipped one remains in the list.
    EXPECT_EQ(names(r), (std::vector<std::string>{"", "第一行", "第二行", "第五行"}));
    ASSERT_EQ(r->childCount(), 4);
    EXPECT_EQ(r->child(0)->role(), QAccessible::Pane);
    EXPECT_FALSE(r->child(1)->state().offscreen);
    EXPECT_TRUE(r->child(3)->state().offscreen);
}

TEST_F(Accessibility, ARowListShowsItsBuiltRowsAndTellsItsRowCount) {
    open([](kit::Ui& ui) {
        // With rows 20 high in an area of 100, only a handful of the 5000 can be seen at once. The
        // first one is marked as the chosen option, which the test reads back as its selected
        // state.
        ui.vscroll().size(200, 100).listBox().rows(5000, {.estimate = 20}, [&](std::size_t i) {
            ui.pressable().fillWidth().height(20).option(i == 0).label(i == 0 ? "第一项" : "其他项");
        });
    });
    QAccessibleInterface* r = root();
    QAccessibleInterface* list = r->child(0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    // The description states the total, so the length of the list can be read out without counting
    // elements.
    EXPECT_EQ(list->text(QAccessible::Description), q("共 5000 项"));
    QAccessibleInterface* first = childNamed(r, q("第一项"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->role(), QAccessible::ListItem);
    EXPECT_TRUE(first->state().selected);
}

// ---- events to assistive technology ----

TEST_F(Accessibility, NoEventsWhileAccessibilityIsInactive) {
    openUploadView();
    seenEvents().clear();
    // Records through Qt's own handler and leaves the kit's observer unset, unlike listen(). The
    // handler it replaces is kept for TearDown to put back.
    previousHandler_ = QAccessible::installUpdateHandler(recordEvent);
    listening_ = true;  // restored in TearDown; accessibility stays inactive
    // The test only means something while no assistive technology is active, so it stops here if
    // that does not hold.
    ASSERT_FALSE(QAccessible::isActive());
    press(childNamed(root(), q("自动打开")));
    settle();
    // The switch press and this new element are the kinds of change that the tests below expect to
    // be announced, so the zero counts are not due to nothing having happened.
    extra = true;
    redraw();
    EXPECT_EQ(countEvents(QAccessible::ObjectReorder), 0);
    EXPECT_EQ(countEvents(QAccessible::StateChanged), 0);
    EXPECT_EQ(countEvents(QAccessible::Focus), 0);
}

TEST_F(Accessibility, NewElementReordersTheRoot) {
    openUploadView();
    listen();
    extra = true;
    redraw();
    // At least one, because how many reorder events a single change sends is left open; the name
    // shows that they are about the window.
    EXPECT_GE(countEvents(QAccessible::ObjectReorder, q("A11y")), 1);
}

TEST_F(Accessibility, UnchangedFrameSendsNoReorder) {
    openUploadView();
    listen();
    redraw();
    redraw();
    EXPECT_EQ(countEvents(QAccessible::ObjectReorder), 0) << "the element list did not change";
}

TEST_F(Accessibility, SwitchAnnouncesItsCheckedState) {
    openUploadView();
    listen();
    press(childNamed(root(), q("自动打开")));
    settle();
    ASSERT_FALSE(autoOpen);
    int checkedChanges = 0;
    // changedStates() marks which states differ, not their new values, so changed.checked is set
    // although the switch has just gone from on to off.
    for (const SeenEvent& e : seenEvents())
        if (e.type == QAccessible::StateChanged && e.name == q("自动打开") && e.changed.checked) ++checkedChanges;
    EXPECT_EQ(checkedChanges, 1);
}

TEST_F(Accessibility, ButtonAnnouncesThatItsListOpened) {
    openUploadView();
    listen();
    listOpen = true;
    window_->redraw();
    settle();
    QAccessibleInterface* b = childNamed(root(), q("选择团队"));
    ASSERT_NE(b, nullptr);
    // The state is read from the element, and the event is counted separately below: a client may
    // ask for the state or wait to be told, and both have to work.
    EXPECT_TRUE(b->state().expanded);
    EXPECT_FALSE(b->state().collapsed);
    int changes = 0;
    for (const SeenEvent& e : seenEvents())
        if (e.type == QAccessible::StateChanged && e.name == q("选择团队") && e.changed.expanded) ++changes;
    EXPECT_EQ(changes, 1);
}

TEST_F(Accessibility, RenamedElementAnnouncesItsName) {
    // The text is present from the first frame, so changing it later renames an existing element
    // instead of adding a new one.
    extra = true;
    openUploadView();
    listen();
    extraText = "已上传 3 个文件";
    redraw();
    // The event is found under the new text because recordEvent reads the name on delivery, when
    // the element must already have been updated.
    EXPECT_EQ(countEvents(QAccessible::NameChanged, q("已上传 3 个文件")), 1);
}

// A progress bar reads out its whole percentage (0 to 0 while the amount of work is unknown) and its
// description, and announces a new value only when the whole percentage changes.
TEST_F(Accessibility, ProgressBarReportsItsValueAndDescription) {
    // 0.125 is exact in binary and gives 12.5 percent, a true half, so it tests the rounding: to
    // the even 12 and not up to 13.
    double fraction = 0.125;
    open([&](kit::Ui& ui) {
        ui.box().size(100, 100).progressBar(fraction).label("上传进度").description("正在上传 A.rp").tooltip("提示");
    });
    listen();
    QAccessibleInterface* bar = childNamed(root(), q("上传进度"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->role(), QAccessible::ProgressBar);
    EXPECT_EQ(bar->text(QAccessible::Description), q("正在上传 A.rp")) << "the description before the tooltip";
    QAccessibleValueInterface* value = bar->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toInt(), 12) << "an exact half to the even neighbour";
    EXPECT_EQ(value->minimumValue().toInt(), 0);
    EXPECT_EQ(value->maximumValue().toInt(), 100);

    // 12.49 rounds to 12, the value already reported.
    fraction = 0.1249;  // the same whole percentage: nothing to announce
    redraw();
    fraction = 0.5;
    redraw();
    EXPECT_EQ(value->currentValue().toInt(), 50);
    // A negative fraction means that the amount of work is unknown. The range collapses to 0 to 0,
    // which is how a client tells a busy bar from one standing at the start.
    fraction = -1;
    redraw();
    EXPECT_EQ(value->currentValue().toInt(), 0);
    EXPECT_EQ(value->maximumValue().toInt(), 0) << "unknown: a busy bar";
    // Two of the three changes count: 12 to 50 and 50 to 0. The step to 0.1249 stayed at 12 and
    // must not appear.
    EXPECT_EQ(countEvents(QAccessible::ValueChanged, q("上传进度")), 2);
    EXPECT_EQ(childNamed(root(), q("上传进度"))->valueInterface(), value);
}

TEST_F(Accessibility, FocusIsAnnouncedWhenItMovesNotOnEveryFrame) {
    openUploadView();
    listen();
    focusSave = true;
    redraw();
    // An id of 0 stands for no focus, so this confirms that the button really took it before
    // events are counted.
    ASSERT_NE(window_->scene().focusId(), 0u);
    EXPECT_EQ(countEvents(QAccessible::Focus, q("保存")), 1);
    // Forgets the first announcement, so the count below covers just the two frames in which focus
    // does not move.
    seenEvents().clear();
    redraw();
    redraw();
    EXPECT_EQ(countEvents(QAccessible::Focus, q("保存")), 0) << "focus stayed where it was";
}

}  // namespace

namespace {

// After the elements a frameless window lists the buttons the kit draws in its title strip, then the
// popups it has open, each popup naming the window as its parent: Qt leaves popup windows out of the
// application, so this is the only way a screen reader reaches a popup's list.
TEST_F(Accessibility, TitleStripButtonsAndOpenPopupsFollowTheElements) {
    // Opened directly because open() has no way to ask for the hidden title bar. Storing the
    // pointer still lets settle() and TearDown do their work.
    window_ = &app_->openWindow(kit::WindowOptions{.title = "A11y", .titleBar = kit::TitleBar::HiddenInset},
                                [](kit::Ui& ui) { ui.pressable().label("选择项目").size(80, 30); });
    settle();
    QAccessibleInterface* r = root();
    // One element from the view, then the strip's buttons to minimise, maximise and close the
    // window. The view did not create them, yet they are listed as children like the rest.
    EXPECT_EQ(names(r), (std::vector<std::string>{"选择项目", "最小化", "最大化", "关闭"}));
    for (const char* button : {"最小化", "最大化", "关闭"}) {
        QAccessibleInterface* b = childNamed(r, q(button));
        ASSERT_NE(b, nullptr) << button;
        EXPECT_EQ(b->role(), QAccessible::Button);
        EXPECT_EQ(b->parent(), r);
        EXPECT_FALSE(b->rect().isEmpty());
        EXPECT_TRUE(b->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    }

    kit::Popup popup = app_->openPopup(*window_, {.anchor = {10, 10, 80, 30}, .width = 200, .height = 100},
                                       [](kit::Ui& ui) {
                                           ui.column().fill().listBox()([&] {
                                               ui.key("a").pressable().label("官网").option(true).size(100, 30);
                                               ui.key("b").pressable().label("后台").option(false).size(100, 30);
                                           });
                                       });
    // One element, three buttons and the popup make five. settle() watches the main window's scene
    // only, so the popup needs a wait of its own.
    for (int i = 0; i < 100 && childrenOf(r).size() < 5; ++i) QCoreApplication::processEvents();
    const auto kids = childrenOf(r);
    ASSERT_EQ(kids.size(), 5u);
    QAccessibleInterface* list = kids[4];
    ASSERT_NE(list, nullptr);
    // The link has to hold both ways: the window lists the popup at index 4, and the popup names
    // the window as its parent.
    EXPECT_EQ(list->parent(), r);
    EXPECT_EQ(r->indexOfChild(list), 4);
    for (int i = 0; i < 100 && list->childCount() < 3; ++i) QCoreApplication::processEvents();  // its first frame
    const auto entries = childrenOf(list);
    ASSERT_EQ(entries.size(), 3u);  // the list box and its two options
    EXPECT_EQ(entries[0]->role(), QAccessible::List);
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(entries[i]->role(), QAccessible::ListItem);
        // Entry 0 is the list box, so the options start at 1, and the first of them was built as
        // the chosen one.
        EXPECT_EQ(bool(entries[i]->state().selected), i == 1);
    }
    EXPECT_EQ(entries[1]->text(QAccessible::Name), q("官网"));
    popup.close();
    // Once closed, the popup must drop out of the window's children and leave the four that were
    // there before it opened.
    for (int i = 0; i < 100 && childrenOf(r).size() > 4; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(childrenOf(r).size(), 4u);
}

}  // namespace
