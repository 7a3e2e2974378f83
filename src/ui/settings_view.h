// The settings screen: the account and the service mode, the appearance, and the software updates.
#pragma once

#include "app/desktop.h"
#include "kit/ui.h"
#include "ui/theme.h"

namespace ui {

// The screen's groups, added to the current parent.
void settingsView(kit::Ui& ui, app::desktop& d, const palette& p);

// The software-update group and the note below it.
void updatesView(kit::Ui& ui, app::desktop& d, const palette& p);

}  // namespace ui
