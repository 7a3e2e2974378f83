#include "ui/selection_icon.h"

#include <string>

#include "ui/resources.h"
#include "ui/widgets.h"

namespace ui {

namespace {

// The built-in line icon a reference names ("ri:home-line", "ri-home-line" or "home-line"), as an SVG
// whose paths fill with the text colour; nothing when the table has no such icon.
std::optional<kit::Image> pathIcon(std::string_view reference) {
    std::string_view name = reference.substr(0, reference.find('?'));
    if (name.starts_with("ri:")) name.remove_prefix(3);
    if (name.starts_with("ri-")) name.remove_prefix(3);
    const RemixPaths& table = remixPaths();
    auto entry = table.find(std::string(name));
    if (entry == table.end()) return std::nullopt;
    std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)";
    for (const std::string& d : entry->second) svg += R"(<path fill="currentColor" d=")" + d + R"("/>)";
    svg += "</svg>";
    auto parsed = kit::decodeImage(svg);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

}  // namespace

void selectionIcon(kit::Ui& ui, app::desktop& d, std::string_view reference) {
    if (reference.empty()) return;
    const std::string key(reference);
    auto cached = d.iconCache.find(key);
    if (cached == d.iconCache.end()) {
        std::optional<kit::Image> built = pathIcon(reference);
        if (!built) {
            ic(ui, "folder-fill", selectionIconSize);  // also while a download runs or after it failed
            return;
        }
        cached = d.iconCache.emplace(key, std::move(*built)).first;
    }
    // A reference without a download address was built from the line-icon table: it follows the text
    // colour like every line icon.
    if (app::selectionIconURL(reference, d.staticHost()).empty()) {
        ui.icon(cached->second).fontSize(selectionIconSize);
    } else {
        ui.image(cached->second).size(selectionIconSize, selectionIconSize);
    }
}

}  // namespace ui
