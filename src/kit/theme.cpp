/*
 * Builds the kit's two built-in colour records from fixed hex values; each function fills a fresh
 * Theme and returns it by value, leaving font size, spacing and radius at the struct's defaults.
 */
#include "kit/theme.h"

namespace kit {

Theme lightTheme() {
    Theme t;
    t.dark = false;
    t.background = hex("#F5F6F8");
    t.surface = hex("#FFFFFF");
    t.surfaceHover = hex("#F0F1F4");
    t.surfacePressed = hex("#E6E8EC");
    t.border = hex("#DADDE3");
    t.text = hex("#1D2230");
    t.mutedText = hex("#6B7280");
    t.accent = hex("#2F6BFF");
    t.accentHover = hex("#2A60E6");
    t.accentPressed = hex("#2455CC");
    t.accentText = hex("#FFFFFF");
    t.focus = hex("#2F6BFF");
    return t;
}

Theme darkTheme() {
    Theme t;
    t.dark = true;
    t.background = hex("#1B1D22");
    t.surface = hex("#24272E");
    t.surfaceHover = hex("#2C3038");
    t.surfacePressed = hex("#343843");
    t.border = hex("#3A3F4A");
    t.text = hex("#ECEEF2");
    t.mutedText = hex("#9AA1AD");
    t.accent = hex("#4C82FF");
    // Hover is lighter than the accent and pressed is darker, so the two states stay apart.
    t.accentHover = hex("#5B8DFF");
    t.accentPressed = hex("#3F74F0");
    t.accentText = hex("#FFFFFF");
    t.focus = hex("#6E9BFF");
    return t;
}

}  // namespace kit
