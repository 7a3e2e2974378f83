// The program's light and dark looks: the palette every view function takes its colours from, and the
// theme record installed on the kit each frame so that the kit's own controls match.
#pragma once

#include <string_view>

#include "kit/color.h"
#include "kit/ui.h"
#include "tessra/state.h"

namespace ui {

// Seven colours and one flag, computed by `theme` every frame and passed by value to every view
// function; no view keeps one between frames.
struct palette {
    kit::Color bg;      // window background
    kit::Color card;    // cards, banners, grouped settings
    kit::Color tint;    // hover fill, icon tiles
    kit::Color text;    // primary text
    kit::Color muted;   // secondary text, captions
    kit::Color line;    // dividers and hairline borders
    kit::Color accent;  // accent marks, focus ring
    bool native = false;  // the appearance follows the system ("system" or empty setting)

    friend bool operator==(const palette&, const palette&) = default;
};

// The accent colours that stay the same in both looks: filled buttons, switches and selections.
inline constexpr kit::Color accentColor = kit::hex("#7560f5");
inline constexpr kit::Color accentHoverColor = kit::hex("#6550e5");
inline constexpr kit::Color accentPressedColor = kit::hex("#5843d4");
inline constexpr kit::Color accentTextColor = kit::hex("#ffffff");  // text and icons on the accent
// The fill under white text: the accent itself gives white text only 4.4:1, its hover shade 5.5:1.
inline constexpr kit::Color accentFillColor = accentHoverColor;

// The two looks before any backdrop adjustment (`native` false).
inline constexpr palette lightPalette{
    .bg = kit::hex("#ffffff"),
    .card = kit::hex("#f1f2f4"),
    .tint = kit::hex("#efedf9"),
    .text = kit::hex("#303547"),
    .muted = kit::hex("#8991a3"),
    .line = kit::Color::rgba(70, 79, 99, 46),
    .accent = kit::hex("#7560f5"),
};
inline constexpr palette darkPalette{
    .bg = kit::hex("#1e1e29"),
    .card = kit::hex("#282735"),
    .tint = kit::hex("#39314f"),
    .text = kit::hex("#f0edf7"),
    .muted = kit::hex("#aba4be"),
    .line = kit::Color::rgba(222, 225, 237, 41),
    .accent = kit::hex("#ab98ff"),
};

// Chooses the look from the appearance setting ("light", "dark"; anything else follows the system),
// installs the matching theme record on the kit and returns the palette. Call it once per frame
// before building any element, in every window and popup that shows program content.
//
// When the setting follows the system and the window shows a translucent system backdrop, `bg` and
// `card` become translucent so the backdrop shows through; the root element must then stay
// transparent, which `rootBackground` tells.
palette theme(kit::Ui& ui, std::string_view appearance);
palette theme(kit::Ui& ui, const tessra::Settings& settings);

// The background for the window's root element: fully transparent while the system backdrop shows
// through (native look with an active backdrop), otherwise `p.bg`. The kit clears a frame to
// transparent whenever the window has an active backdrop, so a forced light or dark look must paint
// its own background on the root to cover it.
kit::Color rootBackground(kit::Ui& ui, const palette& p);

}  // namespace ui
