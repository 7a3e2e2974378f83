// The screen of a signed-in user: the team and the account, the destination card.
#pragma once

#include "app/desktop.h"
#include "kit/ui.h"
#include "ui/theme.h"

namespace ui {

// `working`: the controller is busy or uploading; every control that changes the choice is disabled.
void mainView(kit::Ui& ui, app::desktop& d, bool working, const palette& p);

}  // namespace ui
