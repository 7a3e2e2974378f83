// The screen of a signed-out user: a button that signs in through the browser, and whether a login is
// waiting for the web side.
#pragma once

#include "app/desktop.h"
#include "kit/ui.h"
#include "ui/theme.h"

namespace ui {

void loginView(kit::Ui& ui, app::desktop& d, const palette& p);

}  // namespace ui
