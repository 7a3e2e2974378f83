#pragma once
// Menus and tooltips are Qt's own windows; they take the kit's font and a palette from the theme,
// drawn by the Fusion style so that the palette applies on every platform.
#include <QPalette>

#include "kit/theme.h"

class QMenu;
class QWidget;

namespace kit {

QPalette themePalette(const Theme& t);
// A menu that deletes itself when closed, in the theme's colours and the kit's font.
QMenu* themedMenu(QWidget* parent, const Theme& t);

}  // namespace kit
