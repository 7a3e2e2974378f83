// The screen of a running upload batch: how far it is, its current step and the cancel button.
#pragma once

#include "app/desktop.h"
#include "kit/ui.h"
#include "ui/theme.h"

namespace ui {

void progressView(kit::Ui& ui, app::desktop& d, const palette& p);

}  // namespace ui
