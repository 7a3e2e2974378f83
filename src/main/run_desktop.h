// The desktop application: the window, its menus and the controller, for the life of the process.
#pragma once

#include <optional>

#include "base/error.h"

namespace app {

// Blocks the main thread until the application has ended; the error of the run loop, if any.
std::optional<base::Error> runDesktop(int& argc, char** argv);

}  // namespace app
