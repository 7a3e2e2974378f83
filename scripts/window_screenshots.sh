#!/usr/bin/env bash
# Regenerates the screenshots of the window's screens in docs/images (light and dark, device pixel
# ratio 2) through the kit's headless harness: no display needed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset dev >/dev/null
cmake --build build/dev --target window-screenshots
QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS= build/dev/tools/window-screenshots/window-screenshots docs/images
