// The content of the application's window: the parts every screen shares and the screen chosen by
// the controller's page.
#pragma once

#include "app/desktop.h"
#include "kit/ui.h"

namespace ui {

void view(kit::Ui& ui, app::desktop& d);

}  // namespace ui
