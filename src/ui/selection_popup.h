// The list popup of the destination buttons: a small flyout under the button, driven by pointer and
// keyboard, that writes the chosen entry's id into the controller field it edits.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/desktop.h"
#include "kit/app.h"
#include "kit/ui.h"
#include "tessra/item.h"

namespace app {

// One open list popup, owned by the controller alone (`desktop::selector`, the newest): its window and
// the tasks it posts refer to it weakly, so that nothing reaches a controller that is gone.
struct selectionPopup : std::enable_shared_from_this<selectionPopup> {
    selectionPopup(desktop& d, std::string& field) : owner(d), selection(field) {}

    std::string title;  // shown above the list; empty: no title row
    float pointerX = 0, pointerY = 0;  // the pointer as seen in the previous frame
    bool pointerKnown = false;         // the pointer was over the popup in the previous frame
    desktop& owner;
    kit::Popup win;
    std::vector<tessra::Item> items;
    std::string& selection;  // teamID, projectID or the appearance setting
    int hover = 0;           // the highlighted row
    bool reveal = true;      // scroll the highlighted row into view in the next frame

    // Picks entry `index`: writes its id into the field (reporting the change once) and closes.
    void choose(int index);
    // The popup's content, each frame of its window.
    void view(kit::Ui& ui);
};

}  // namespace app

namespace ui {

// The popup's size for `items` under an anchor `anchorWidth` wide: the anchor's width kept within
// 280–420; 40 per row, 12 of padding, 34 for a title and 46 for the create-project row, kept within
// 48–460.
kit::Size selectionPopupSize(float anchorWidth, std::size_t items, bool titled, bool createRow);

// Opens the list popup for `selection` over `items` under `anchor` (screen coordinates), closing the one
// open before. Without a main window it is only recorded in `selector`.
void openSelection(app::desktop& d, std::string& selection, const std::vector<tessra::Item>& items, kit::Rect anchor,
                   std::string_view title = {});

}  // namespace ui
