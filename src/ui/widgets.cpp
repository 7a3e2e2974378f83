/*
 * Builds the shared controls out of kit elements, made, styled and filled anew in the frame that
 * shows them. Colours come from the palette passed in and from the theme record installed on the
 * kit, so `theme` must have run earlier in the frame for the two to agree. The buttons read hover
 * and click state from the element they have just made. The `detail` functions are the plain
 * pieces that the settings templates in the header put together.
 */
#include "ui/widgets.h"

#include "base/shown_text.h"
#include "ui/resources.h"

namespace ui {

namespace {
// Black at alpha 10 of 255, about 4%.
constexpr kit::Color lightGlassTint = kit::Color::rgba(0, 0, 0, 10);
constexpr kit::Color lightPanel = kit::hex("#ECEBF5");
}  // namespace

// A palette carries no dark flag, so the look is read from the installed theme.
kit::Color panelColor(kit::Ui& ui, const palette& p) { return ui.theme().dark ? p.card : lightPanel; }

kit::El ic(kit::Ui& ui, std::string_view name, float size) { return ui.icon(icon(name)).fontSize(size); }

bool iconButton(kit::Ui& ui, std::string_view icon, std::string_view label, bool disabled) {
    auto b = ui.pressable().size(26, 26).radius(6).center().label(label).tooltip(label).disabled(disabled);
    // The installed theme's surface hover is the palette's tint.
    if (b.hovered()) b.background(ui.theme().surfaceHover);
    b([&] { ic(ui, icon, 16); });
    return b.clicked();
}

kit::Glass buttonGlass(kit::Ui& ui, bool native) {
    return {.style = kit::GlassStyle::Regular,
            .tint = ui.theme().dark ? kit::Color{} : lightGlassTint,
            .interactive = true,
            .preferNative = native};
}

bool glassButton(kit::Ui& ui, std::string_view label, std::string_view icon, bool primary, bool disabled,
                 float height, const palette& p) {
    kit::Glass glass = buttonGlass(ui, p.native);
    kit::Color content = p.text;  // the kit mutes the content of a disabled button
    // The accent replaces the tint that `buttonGlass` chose, in both looks.
    if (primary && !disabled) {     // a disabled primary button loses its accent
        glass.tint = accentFillColor;
        content = accentTextColor;
    }
    // A radius of half the height rounds the ends fully: height 36 gives radius 18.
    auto b = ui.pressable()
                 .fillWidth()
                 .height(height)
                 .radius(height / 2)
                 .gap(6)
                 .center()
                 .label(label)
                 .disabled(disabled)
                 .glass(glass)
                 .border(0.5f, glassButtonBorder)
                 .shadow(glassButtonShadow);
    b([&] {
        if (!icon.empty()) ic(ui, icon, 16).color(content);
        ui.text(label).fontSize(13).weight(kit::Weight::Semibold).color(content);
    });
    return b.clicked();
}

std::string shownName(std::string_view name) {
    std::string shown = base::shownText(name, 100);
    // Tested after the cleaning, so a name made only of invisible characters also becomes
    // `unnamed`.
    return shown.empty() ? std::string(unnamed) : shown;
}

kit::El heading(kit::Ui& ui, std::string_view text) {
    return ui.text(text).fontSize(18).weight(kit::Weight::Semibold).color(ui.theme().text);
}

kit::El caption(kit::Ui& ui, std::string_view text, const palette& p) {
    return ui.text(text).fontSize(13).color(p.muted).wrap().fillWidth();
}

void settingsDivider(kit::Ui& ui, const palette& p) {
    // The 12 matches the horizontal padding of `settingsRowFrame`; change both together.
    ui.box().fillWidth().padding(0, 12)([&] { ui.box().fillWidth().height(0.5f).background(p.line); });
}

namespace detail {

void settingsGroupTitle(kit::Ui& ui, std::string_view title, const palette& p) {
    ui.text(title).fontSize(11).color(p.muted).padding(0, 12);
}

kit::El settingsGroupBody(kit::Ui& ui, const palette& p) {
    return ui.column().fillWidth().radius(10).background(p.card);
}

// The height is a minimum, so a taller control can grow the row.
kit::El settingsRowFrame(kit::Ui& ui) { return ui.row().fillWidth().minHeight(40).padding(6, 12).gap(12).centerY(); }

void settingsRowLabel(kit::Ui& ui, std::string_view label) { ui.text(label).fontSize(13).singleLine().grow(1); }

}  // namespace detail

}  // namespace ui
