// A team or project icon at 20 by 20: a downloaded picture, a built-in line icon (which takes the text
// colour), or the folder glyph while neither is available.
#pragma once

#include <string_view>

#include "app/desktop.h"
#include "kit/ui.h"

namespace ui {

// The side of a team or project icon.
inline constexpr float selectionIconSize = 20;

void selectionIcon(kit::Ui& ui, app::desktop& d, std::string_view reference);

}  // namespace ui
