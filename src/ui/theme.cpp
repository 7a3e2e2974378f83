#include "ui/theme.h"

#include "kit/ui.h"
#include "kit/theme.h"

namespace ui {

namespace {

// Translucent surfaces over a system backdrop (the native look only).
constexpr kit::Color backdropLightBg = kit::Color::rgba(255, 255, 255, 148);
constexpr kit::Color backdropDarkBg = kit::Color::rgba(255, 255, 255, 15);
constexpr kit::Color backdropLightCard = kit::hex("#f1f2f4");
constexpr kit::Color backdropDarkCard = kit::hex("#282735").withAlpha(184);

bool followsSystem(std::string_view appearance) { return appearance.empty() || appearance == "system"; }

}  // namespace

palette theme(kit::Ui& ui, std::string_view appearance) {
    // The kit's default for the system appearance, not ui.theme(): that is the record installed by the
    // previous frame and would keep the old look after the system switches between light and dark.
    kit::Theme record = kit::defaultTheme(ui.appearance());
    if (appearance == "dark") {
        record = kit::darkTheme();
    } else if (appearance == "light") {
        record = kit::lightTheme();
    }

    palette p = record.dark ? darkPalette : lightPalette;
    p.native = followsSystem(appearance);
    if (p.native && ui.backdropActive()) {
        p.bg = record.dark ? backdropDarkBg : backdropLightBg;
        p.card = record.dark ? backdropDarkCard : backdropLightCard;
    }

    record.background = p.bg;
    record.surface = p.card;
    record.surfaceHover = p.tint;
    record.surfacePressed = p.line;
    record.border = p.line;
    record.text = p.text;
    record.mutedText = p.muted;
    record.accent = accentColor;
    record.accentHover = accentHoverColor;
    record.accentPressed = accentPressedColor;
    record.accentText = accentTextColor;
    record.focus = p.accent;
    record.fontSize = 13;
    record.spacing = 4;
    record.radius = 7;
    ui.setTheme(record);  // this window's; redraws only when the record differs from the installed one
    return p;
}

palette theme(kit::Ui& ui, const tessra::Settings& settings) { return theme(ui, settings.Theme); }

kit::Color rootBackground(kit::Ui& ui, const palette& p) {
    return p.native && ui.backdropActive() ? kit::Color{} : p.bg;
}

}  // namespace ui
