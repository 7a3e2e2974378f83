// The destination controls: the drop-down button of a list, one labelled row of the destination card
// and the folder browser.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/desktop.h"
#include "kit/ui.h"
#include "tessra/item.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace ui {

// The button showing the entry of `items` whose id is in `selection` (`placeholder` when none is); a
// click opens the list popup. True in the frame after the popup changed `selection`, once per change.
// `pill`: the rounded glass style of the account bar; otherwise a plain button that grows.
bool selectItem(kit::Ui& ui, app::desktop& d, std::string& selection, const std::vector<tessra::Item>& items,
                std::string_view placeholder, bool disabled, bool pill);

namespace detail {
struct FieldRow {
    kit::El row;
    kit::Color label;
};
FieldRow destinationRow(kit::Ui& ui, std::string_view label, bool top, bool attention);
void fieldLabel(kit::Ui& ui, std::string_view label, kit::Color color);
}  // namespace detail

// One row of the destination card: `label` on the left, then what `content` adds. `top` rounds the
// top corners (else the bottom ones); `attention` pulses the row softly while no project is chosen.
template <detail::ChildBuilder Content>
void destinationField(kit::Ui& ui, std::string_view label, bool top, bool attention, Content&& content) {
    detail::FieldRow field = detail::destinationRow(ui, label, top, attention);
    field.row([&] {
        detail::fieldLabel(ui, label, field.label);
        detail::addChildren(ui, std::forward<Content>(content));
    });
}

// The text colour of the destination controls while no project is chosen, in this window's look.
kit::Color attentionText(const kit::Ui& ui);

// The pulse of an attention row at time `ms` (milliseconds), between 0 and 1; 0.5 under reduced motion.
double attentionPhase(double ms, bool reducedMotion);

// The folder browser: path bar, the folders of the current level, and the confirm button.
void foldersView(kit::Ui& ui, app::desktop& d, const palette& p);

}  // namespace ui
