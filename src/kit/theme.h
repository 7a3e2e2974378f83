#pragma once
// The theme record every element is painted with, and the kit's own light and dark defaults.
#include "kit/color.h"

namespace kit {

enum class Appearance { Light, Dark };

struct Theme {
    bool dark = false;
    Color background, surface, surfaceHover, surfacePressed, border, text, mutedText, accent, accentHover,
        accentPressed, accentText, focus;
    float fontSize = 13, spacing = 8, radius = 6;  // logical px
    friend bool operator==(const Theme&, const Theme&) = default;
};

Theme lightTheme();
Theme darkTheme();
inline Theme defaultTheme(Appearance a) {
    return a == Appearance::Dark ? darkTheme() : lightTheme();
}

}  // namespace kit
