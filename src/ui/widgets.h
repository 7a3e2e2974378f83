// Small widgets shared by several screens. Each takes the frame context first; the clickable ones
// return whether they were clicked in this frame.
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <utility>

#include "kit/ui.h"
#include "ui/theme.h"

namespace ui {

// Hairline border and soft shadow of the pill buttons.
inline constexpr kit::Color glassButtonBorder = kit::Color::rgba(0, 0, 0, 31);
inline constexpr kit::Shadow glassButtonShadow{
    .x = 0, .y = 2, .blur = 8, .spread = 0, .color = kit::Color::rgba(32, 38, 54, 20)};

// The panel that holds a list of cards (the main screen's previews, the result screen's prototypes):
// "#ECEBF5" in the light look, the palette's `card` in the dark look.
kit::Color panelColor(kit::Ui& ui, const palette& p);
// The soft shadow under each card on such a panel.
inline constexpr kit::Shadow cardShadow{
    .x = 0, .y = 2, .blur = 6, .spread = 0, .color = kit::Color::rgba(32, 38, 54, 20)};

// The line icon `name` from the embedded set at font size `size`; it takes the inherited text colour
// unless the caller sets one.
kit::El ic(kit::Ui& ui, std::string_view name, float size);

// A 26 by 26 icon-only button; `label` is both its accessible name and its tooltip.
bool iconButton(kit::Ui& ui, std::string_view icon, std::string_view label, bool disabled);

// The glass under buttons: regular and interactive, preferring the platform's own material when
// `native`; a faint dark tint in the light look, none in the dark look (read from the installed theme).
kit::Glass buttonGlass(kit::Ui& ui, bool native);

// A full-width pill button on glass, `height` high. `primary` tints the glass with the accent and
// draws white content; a disabled button, primary or not, shows plain glass and muted content. The
// icon is left out when `icon` is empty.
bool glassButton(kit::Ui& ui, std::string_view label, std::string_view icon, bool primary, bool disabled,
                 float height, const palette& p);

// A name that another party chose (the service, a preview's file) as one line fit to show: no
// reordering or invisible characters, no line breaks, at most 100 characters, `unnamed` when nothing
// visible is left. Use it for both the text and the accessible name.
inline constexpr std::string_view unnamed = "（未命名）";
std::string shownName(std::string_view name);

kit::El heading(kit::Ui& ui, std::string_view text);
kit::El caption(kit::Ui& ui, std::string_view text, const palette& p);

namespace detail {
// Body and control callbacks may take the frame context or nothing.
template <class F>
void addChildren(kit::Ui& ui, F&& f) {
    if constexpr (std::invocable<F, kit::Ui&>) {
        std::forward<F>(f)(ui);
    } else {
        std::forward<F>(f)();
    }
}
template <class F>
concept ChildBuilder = std::invocable<F, kit::Ui&> || std::invocable<F>;

void settingsGroupTitle(kit::Ui& ui, std::string_view title, const palette& p);
kit::El settingsGroupBody(kit::Ui& ui, const palette& p);
kit::El settingsRowFrame(kit::Ui& ui);
void settingsRowLabel(kit::Ui& ui, std::string_view label);
}  // namespace detail

// A titled group of settings rows on a rounded card; `body` adds the rows (and dividers between them).
template <detail::ChildBuilder Body>
void settingsGroup(kit::Ui& ui, std::string_view title, Body&& body, const palette& p) {
    ui.column().fillWidth().gap(5)([&] {
        detail::settingsGroupTitle(ui, title, p);
        detail::settingsGroupBody(ui, p)([&] { detail::addChildren(ui, std::forward<Body>(body)); });
    });
}

// A hairline between two rows of a settings group, inset like the rows' content.
void settingsDivider(kit::Ui& ui, const palette& p);

// One settings row, named `label` for screen readers: the label on the left taking the free width, then
// the control that `control` adds.
template <detail::ChildBuilder Control>
void settingsRow(kit::Ui& ui, std::string_view label, Control&& control) {
    detail::settingsRowFrame(ui).label(label)([&] {
        detail::settingsRowLabel(ui, label);
        detail::addChildren(ui, std::forward<Control>(control));
    });
}

}  // namespace ui
