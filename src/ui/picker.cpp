/*
 * Draws the controls that choose where an upload goes. selectItem and the list popup share state
 * through the controller: the address of the selection string tells which list is open and which
 * one has just changed, so a caller must pass the same controller member on each call. foldersView
 * works on a draft path instead: clicks on the path bar or on a folder ask the controller to load
 * another level, and only the button at the bottom confirms.
 */
#include "ui/picker.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/selection_icon.h"
#include "ui/selection_popup.h"

namespace ui {

namespace {

const kit::Color attentionLightText = kit::hex("#805D14");
const kit::Color attentionDarkText = kit::hex("#EBD397");
// A folder row: 8 above and below a line of its 13 px text.
constexpr float folderRowHeight = 35;
constexpr kit::Shadow pillShadow{.x = 0, .y = 2, .blur = 6, .spread = 0, .color = kit::Color::rgba(32, 38, 54, 15)};

// 0 at or below 0, 255 at or above 1, rounded in between.
std::uint8_t alphaOf(double fraction) {
    // The ends are answered before the cast, since converting a double outside the target type's
    // range is undefined. A fraction of 0.38 gives 96.9 + 0.5 = 97.4, cut to 97.
    if (fraction <= 0) return 0;
    if (fraction >= 1) return 255;
    return static_cast<std::uint8_t>(255 * fraction + 0.5);
}

// Gives the first match, or null for an unknown id or an empty list. The pointer leads into
// `items` and holds only until that vector changes.
const tessra::Item* entryOf(const std::vector<tessra::Item>& items, const std::string& id) {
    for (const tessra::Item& item : items)
        if (item.ID == id) return &item;
    return nullptr;
}

}  // namespace

kit::Color attentionText(const kit::Ui& ui) { return ui.theme().dark ? attentionDarkText : attentionLightText; }

bool selectItem(kit::Ui& ui, app::desktop& d, std::string& selection, const std::vector<tessra::Item>& items,
                std::string_view placeholder, bool disabled, bool pill) {
    // The mark is cleared as soon as its own list sees it, which is what limits the report to one
    // call; a mark for another list is left for that list's call.
    const bool changed = d.changedSelection == &selection;
    if (changed) d.changedSelection = nullptr;

    const bool project = &selection == &d.projectID;
    const tessra::Item* current = entryOf(items, selection);
    std::string label = current ? shownName(current->Name) : std::string(placeholder);
    // Role is optional: an entry without one gets no read-only suffix, a role of 32 gets it and 33
    // does not.
    if (current && current->Role && *current->Role <= 32) label += " · 只读";

    const bool expanded = d.selector && &d.selector->selection == &selection;
    kit::El button =
        ui.pressable().opensPopup(expanded).minWidth(0).padding(6, 0).disabled(disabled).label(label).centerY();
    if (pill) {
        // An empty Theme setting is treated like "system" when the glass is chosen.
        button.padding(10, 16)
            .gap(8)
            .radius(20)
            .glass(buttonGlass(ui, d.state.Settings.Theme == "system" || d.state.Settings.Theme.empty()))
            .border(0.5f, glassButtonBorder)
            .shadow(pillShadow);
    } else {
        button.grow(1).gap(6);
        if (project && selection.empty()) button.color(attentionText(ui));
    }
    button([&] {
        if (project) {
            if (current && !current->Icon.empty()) selectionIcon(ui, d, current->Icon);
            else ic(ui, "folder-fill", 16);
        }
        ui.text(label).singleLine().minWidth(0).grow(1);
        ic(ui, "arrow-right-s-line", 16);
    });
    if (button.clicked()) {
        // Projects depend on a team, so without one the click opens the team list at this button.
        // The choice then lands in teamID, and the selectItem call for the team reports it, not
        // this one.
        if (project && d.teamID.empty()) openSelection(d, d.teamID, d.teams, button.screenBounds(), "请先选择团队");
        else openSelection(d, selection, items, button.screenBounds());
    }
    return changed;
}

double attentionPhase(double ms, bool reducedMotion) {
    if (reducedMotion) return 0.5;
    // A sine moved into 0..1 with a period of 2400 ms: 0.5 at 0 ms, 1 at 600 ms and 0 at 1800 ms.
    return (1 + std::sin(2 * std::numbers::pi * ms / 2400)) / 2;
}

namespace detail {

// Returns the row without children, together with the label colour, because destinationField adds
// the label and the caller's content afterwards. Attention takes precedence over the hover
// background.
FieldRow destinationRow(kit::Ui& ui, std::string_view label, bool top, bool attention) {
    kit::El row = ui.row().fillWidth().minHeight(38).padding(4, 12).gap(12).centerY().label(label);
    if (top) row.radius(7, 7, 0, 0);  // inside the card's 1 px border of radius 8
    else row.radius(0, 0, 7, 7);
    kit::Color labelColor = ui.theme().mutedText;
    if (attention) {
        const double phase = attentionPhase(ui.time() * 1000, ui.reducedMotion());
        if (!ui.reducedMotion()) ui.animate(30);  // a 2.4 s breath needs no more
        const bool dark = ui.theme().dark;
        const kit::Color base = dark ? kit::Color::rgba(210, 164, 58) : kit::Color::rgba(255, 210, 90);
        // Opacity runs from 0.12 to 0.38 in the dark look and from 0.10 to 0.38 in the light one;
        // the steady phase of 0.5 gives 0.25 and 0.24.
        const double alpha = dark ? 0.12 + 0.26 * phase : 0.10 + 0.28 * phase;
        row.background(base.withAlpha(alphaOf(alpha)));
        labelColor = attentionText(ui);
        row.color(labelColor);
    } else if (row.hovered()) {
        row.background(ui.theme().surfaceHover);
    }
    return {row, labelColor};
}

void fieldLabel(kit::Ui& ui, std::string_view label, kit::Color color) {
    // The fixed width makes the content of the rows start at the same place.
    ui.text(label).width(42).fontSize(12).color(color).singleLine();
}

}  // namespace detail

void foldersView(kit::Ui& ui, app::desktop& d, const palette& p) {
    ui.hscroll().fillWidth().height(38)([&] {
        ui.row().gap(6).centerY()([&] {
            if (ui.button("项目根目录").disabled(d.busy).clicked()) d.loadFolders({});
            for (std::size_t i = 0; i < d.folderDraftPath.size(); ++i) {
                ic(ui, "arrow-right-s-line", 14);
                const std::string name = shownName(app::folderDisplayName(d.folderDraftPath[i]));
                // Clicking entry i loads the first i + 1 folders: in A / B / C, a click on B (i =
                // 1) passes A and B. The ID as key keeps folders of the same name apart.
                if (ui.key(d.folderDraftPath[i].ID).button(name).disabled(d.busy).clicked())
                    d.loadFolders({d.folderDraftPath.begin(), d.folderDraftPath.begin() + static_cast<long>(i) + 1});
            }
        });
    });
    // Filtered first because the scroll list needs the number of rows and access by index. The
    // pointers lead into d.folders, so they must not outlive this call.
    std::vector<const tessra::Item*> dirs;
    for (const tessra::Item& entry : d.folders)
        if (entry.IsDir) dirs.push_back(&entry);
    if (dirs.empty()) {
        ui.column().fillWidth().grow(1)([&] { caption(ui, "没有子文件夹", p); });
    } else {
        ui.vscroll().fillWidth().grow(1).gap(2).rows(dirs.size(), {.estimate = folderRowHeight}, [&](std::size_t i) {
            const tessra::Item& folder = *dirs[i];
            const std::string name = shownName(app::folderDisplayName(folder));
            kit::El row = ui.key(folder.ID)
                              .pressable()
                              .fillWidth()
                              .height(folderRowHeight)
                              .padding(0, 10)
                              .gap(8)
                              .radius(6)
                              .centerY()
                              .label(name)
                              .disabled(d.busy);
            if (row.hovered()) row.background(p.card);
            row([&] {
                ic(ui, "folder-fill", 18);
                ui.text(name).singleLine().grow(1).minWidth(0);
                ic(ui, "arrow-right-s-line", 18);
            });
            if (row.clicked()) {
                // Works on a copy, leaving the draft path for the controller to update: with A / B
                // open, a click on C passes A, B and C.
                std::vector<tessra::Item> path = d.folderDraftPath;
                path.push_back(folder);
                d.loadFolders(std::move(path));
            }
        });
    }
    // Only the label depends on folderParent; both wordings lead to the same confirmFolder call.
    const char* confirm = d.folderParent.empty() ? "上传到未整理" : "选择此文件夹";
    if (glassButton(ui, confirm, "check-line", true, d.busy, 36, p)) d.confirmFolder();
}

}  // namespace ui
