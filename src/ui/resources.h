// The images and icon data built into the program: the line icons, the icon path table used for team
// and project icons, and the application icon. The icons are loaded once at start, the path table at
// its first use; read-only afterwards, so any thread may read them once `loadResources` has returned.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "kit/assets.h"

namespace ui {

// Icon name → SVG path-data strings of its glyph on a 24 by 24 grid.
using RemixPaths = std::map<std::string, std::vector<std::string>, std::less<>>;
// Icon file name without ".svg" → the parsed SVG.
using IconSet = std::map<std::string, kit::Image, std::less<>>;

// Parses every embedded icon and the application icon. The program calls it once at
// start, on the interface thread, and stops with the returned error (which carries the parser's
// message) on failure. Later calls return at once once a load has succeeded.
base::Result<void> loadResources();

// The line icon named `name` (for example "check-line"); an empty image for an unknown name or before
// `loadResources`.
const kit::Image& icon(std::string_view name);
const IconSet& icons();
// The whole table, decoded at the first call (an empty table, with the error on standard error, if the
// embedded data does not parse).
const RemixPaths& remixPaths();
// The application bitmap, 256 by 256: the window draws it at 56 px or less.
const kit::Image& appIcon();

// Decodes the text of "remix-paths.json": one object whose values are arrays of path strings.
base::Result<RemixPaths> parseRemixPaths(std::string_view json);

}  // namespace ui
