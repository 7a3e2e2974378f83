// The screen after an upload batch: its outcome, the prototypes it saved with their addresses, and the
// way back to the previews.
#pragma once

#include "app/desktop.h"
#include "kit/ui.h"
#include "ui/theme.h"

namespace ui {

void resultView(kit::Ui& ui, app::desktop& d, const palette& p);

}  // namespace ui
