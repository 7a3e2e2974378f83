// The application's main window and menu, connected to the controller record.
#pragma once

#include <functional>
#include <vector>

#include "app/desktop.h"
#include "kit/app.h"

namespace app {

// The menu entry that opens or closes the window's developer overlay.
inline constexpr const char* devToolsEntry = "toggleDevTools";

kit::WindowOptions mainWindowOptions();
std::vector<kit::MenuDef> applicationMenu();

// Sets the application menu, connects the quit guard and opens the main window showing `view`, with
// its close guard, its closed event (cancels `ctx`, then asks the application to quit) and its focus
// events (gaining the focus scans for previews and polls a pending login); then starts the preview and
// login polling and checks the stored account. `painted` (may be empty) runs after each frame reaches
// the screen.
void openMainWindow(desktop& d, kit::View view, std::function<void()> painted = {});

}  // namespace app
