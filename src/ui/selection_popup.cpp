/*
 * Runs the list popup from opening to closing: it sizes the flyout, draws its rows each frame,
 * turns keys and pointer into one highlighted row, and writes the chosen id straight into the
 * controller's field. A choice sets the field, tells the controller which field changed, posts the
 * close and asks for a redraw. The controller's `selector` holds the record, while window
 * callbacks and posted tasks hold weak references and do nothing once it is gone. The edited field
 * is held by reference and must outlive the popup.
 */
#include "ui/selection_popup.h"

#include <algorithm>
#include <cmath>

#include "base/url.h"
#include "kit/window.h"
#include "ui/selection_icon.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace app {

namespace {

// These heights serve both the drawing and selectionPopupSize, so they have to change together
// with the paddings below: 12 is twice the list's padding of 6, and 46 is a row of 40 plus 3 above
// and below.
constexpr float rowHeight = 40;
constexpr float listPadding = 12;
constexpr float titleHeight = 34;
constexpr float createRowHeight = 46;

const kit::Color lightBackground = kit::hex("#fcfcfd");
const kit::Color darkBackground = kit::hex("#292933");

// An entry without a role is not marked; a role of 32 is, 33 is not. The mark is just a label, and
// the entry can still be chosen.
bool readOnly(const tessra::Item& item) { return item.Role && *item.Role <= 32; }

// Closing a window is always left to the interface thread's queue, never done inside a frame. The task
// holds no reference: a popup the controller has dropped meanwhile is closed by its own handle.
void postClose(selectionPopup& popup) {
    popup.owner.ui->post([weak = popup.weak_from_this()] {
        if (auto p = weak.lock()) p->win.close();
    });
}

}  // namespace

// An index outside the list is ignored. Picking the entry that is already selected closes the
// popup without reporting a change. The report is the field's address, which tells a team change
// from a project change even if the ids were equal.
void selectionPopup::choose(int index) {
    if (index < 0 || index >= static_cast<int>(items.size())) return;
    const std::string& id = items[static_cast<std::size_t>(index)].ID;
    if (id != selection) {
        selection = id;
        owner.changedSelection = &selection;
    }
    postClose(*this);
    owner.redraw();
}

void selectionPopup::view(kit::Ui& ui) {
    const ui::palette p = ui::theme(ui, owner.state.Settings);
    const kit::Theme& t = ui.theme();
    const int count = static_cast<int>(items.size());
    bool chose = false;
    // With no entries the keys are skipped, which also keeps the modulo below from dividing by
    // zero.
    if (count > 0) {
        using kit::Key;
        // Both directions wrap. With 3 rows, Down on row 2 gives 3 % 3 = 0, and Up on row 0 gives
        // (0 + 3 - 1) % 3 = 2; adding `count` first keeps the value from going negative.
        if (ui.keyPressed(Key::Down)) hover = (hover + 1) % count, reveal = true;
        if (ui.keyPressed(Key::Up)) hover = (hover + count - 1) % count, reveal = true;
        if (ui.keyPressed(Key::Home)) hover = 0, reveal = true;
        if (ui.keyPressed(Key::End)) hover = count - 1, reveal = true;
        if (ui.keyPressed(Key::Enter)) {
            choose(hover);
            chose = true;
        }
        if (!chose && ui.keyPressed(Key::Space)) choose(hover);
    }

    // The pointer only takes the highlight from the keyboard when it really moves over the list.
    const std::optional<kit::Point> pointer = ui.pointer();
    const bool moved = pointer && (!pointerKnown || pointer->x != pointerX || pointer->y != pointerY);
    if (pointer) pointerX = pointer->x, pointerY = pointer->y;
    pointerKnown = pointer.has_value();

    // The project list is recognised by the address of the field it edits, not by its value.
    // openSelection makes the same test to reserve the row's height, so the two must agree.
    const bool createRow = &selection == &owner.projectID && !owner.teamID.empty();
    const bool anyIcon = std::ranges::any_of(items, [](const tessra::Item& item) { return !item.Icon.empty(); });
    ui.column().fill().background(t.dark ? darkBackground : lightBackground).radius(10)([&] {
        if (!title.empty()) {
            ui.row().fillWidth().height(titleHeight).padding(0, 16).centerY()(
                [&] { ui.text(title).fontSize(12).color(p.muted).singleLine(); });
        }
        if (items.empty()) {
            ui.column().fillWidth().grow(1).padding(6).listBox()([&] { ui.text("暂无可选项").padding(10).color(p.muted); });
        } else {
            // Outside a reveal the list gets `noRow`, so the highlight does not pull back a list
            // the user has scrolled.
            const std::size_t revealed = reveal ? static_cast<std::size_t>(hover) : kit::noRow;
            ui.vscroll().fillWidth().grow(1).padding(6).listBox().rows(
                items.size(), {.estimate = rowHeight, .reveal = revealed}, [&](std::size_t index) {
                    const int i = static_cast<int>(index);
                    const tessra::Item& item = items[index];
                    const std::string name = ui::shownName(item.Name);
                    kit::El row = ui.key(item.ID)
                                      .pressable()
                                      .fillWidth()
                                      .height(rowHeight)
                                      .padding(0, 10)
                                      .gap(10)
                                      .radius(6)
                                      .centerY()
                                      .label(name)
                                      .option(item.ID == selection);
                    // A revealing frame ignores the pointer. In the first frame `pointerKnown` is
                    // still false, so `moved` is true for a resting pointer, and `reveal` alone
                    // keeps the highlight on the current selection.
                    if (row.hovered() && i != hover && moved && !reveal) {
                        hover = i;
                        ui.window().redraw();  // rows above this one were drawn with the old highlight
                    }
                    const bool highlighted = i == hover;
                    if (highlighted) {
                        row.background(ui::accentFillColor).color(ui::accentTextColor);
                        if (reveal) row.scrollIntoView();
                    } else {
                        row.color(p.text);
                    }
                    row([&] {
                        if (!item.Icon.empty()) ui::selectionIcon(ui, owner, item.Icon);
                        else if (anyIcon) ui.box().width(ui::selectionIconSize);  // names stay in line
                        ui.text(name).fontSize(13).singleLine().grow(1).minWidth(0);
                        if (readOnly(item)) ui.text("只读").fontSize(11).singleLine();
                        // The empty box is as wide as the check mark, so the text before it ends
                        // at the same place in each row.
                        if (item.ID == selection) ui::ic(ui, "check-line", 16);
                        else ui.box().width(16);
                    });
                    if (row.clicked()) choose(i);
                });
        }
        if (createRow) {
            ui.row().fillWidth().height(createRowHeight).padding(3, 6)([&] {
                kit::El link = ui.pressable().fillWidth().height(rowHeight).padding(0, 10).gap(10).radius(6).centerY().label(
                    "创建项目");
                if (link.hovered()) link.background(t.surfaceHover);
                link([&] {
                    // in the width of the entries' icons, so that the name lines up with theirs
                    ui.box().width(ui::selectionIconSize).center()([&] { ui::ic(ui, "external-link-line", 16); });
                    ui.text("创建项目").fontSize(13).singleLine();
                });
                if (link.clicked()) {
                    const std::string address =
                        owner.client().WebURL + "/team-home/" + base::pathEscape(owner.teamID) + "?action=new-project";
                    // The callback refers to the controller and not to the popup, which is about
                    // to close.
                    desktop& d = owner;
                    d.ui->openUrl(address, [&d](std::string_view reason) {
                        d.err = "无法打开浏览器：" + std::string(reason);
                    });
                    postClose(*this);
                }
            });
        }
    });
    // A reveal lasts one frame; the next key that moves the highlight sets it again.
    reveal = false;
}

}  // namespace app

namespace ui {

// Five entries with a title and the create row need 34 + 46 + 200 + 12 = 292. An empty list gives
// 12, raised to 48, and twenty plain entries give 812, cut to 460, where the list scrolls.
kit::Size selectionPopupSize(float anchorWidth, std::size_t items, bool titled, bool createRow) {
    const float extra = (titled ? app::titleHeight : 0) + (createRow ? app::createRowHeight : 0);
    const float height = extra + app::rowHeight * static_cast<float>(items) + app::listPadding;
    return {std::clamp(anchorWidth, 280.f, 420.f), std::clamp(height, 48.f, 460.f)};
}

void openSelection(app::desktop& d, std::string& selection, const std::vector<tessra::Item>& items, kit::Rect anchor,
                   std::string_view title) {
    if (d.selector && d.selector->win) app::postClose(*d.selector);
    auto popup = std::make_shared<app::selectionPopup>(d, selection);
    popup->items = items;
    popup->title = std::string(title);
    const auto current = std::ranges::find(items, selection, &tessra::Item::ID);
    // A selection that is not among the entries, such as an empty one, starts the highlight on the
    // first row.
    popup->hover = current == items.end() ? 0 : static_cast<int>(current - items.begin());
    d.selector = popup;
    if (d.win == nullptr) return;

    const bool createRow = &selection == &d.projectID && !d.teamID.empty();
    const kit::Size size = selectionPopupSize(std::trunc(anchor.w), items.size(), !title.empty(), createRow);
    const kit::Rect at{std::trunc(anchor.x), std::trunc(anchor.y), std::trunc(anchor.w), std::trunc(anchor.h)};
    // The callbacks hold the record weakly, since a strong reference would let the window keep its
    // own record alive.
    popup->win = d.ui->openPopup(
        *d.win,
        {.anchor = at, .gap = 5, .width = size.w, .height = size.h, .takesFocus = true, .shadow = true, .cornerRadius = 10},
        [weak = std::weak_ptr(popup)](kit::Ui& ui) {
            if (auto p = weak.lock()) p->view(ui);  // a dropped popup draws nothing in its closing frame
        },
        [weak = std::weak_ptr(popup)] {
            // Only the controller owns the record: alive here means the controller is too.
            auto p = weak.lock();
            if (!p) return;
            app::desktop& owner = p->owner;
            // The comparison keeps a late close from dropping a newer popup that has taken the
            // place of this one.
            if (owner.selector == p) owner.selector.reset();
            owner.redraw();
        });
    // Until an icon is in the cache, its row shows the folder glyph.
    d.loadSelectionIcons(items);
}

}  // namespace ui
