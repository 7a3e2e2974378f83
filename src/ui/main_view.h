// The screen of a signed-in user: the team and the account, the previews found on this computer with
// their checkboxes, the destination card, a hint when uploading is not possible and the upload button.
#pragma once

#include "app/desktop.h"
#include "kit/ui.h"
#include "ui/theme.h"

namespace ui {

// `working`: the controller is busy or uploading; every control that changes the choice is disabled.
void mainView(kit::Ui& ui, app::desktop& d, bool working, const palette& p);

}  // namespace ui
