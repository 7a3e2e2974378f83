// The screen after an upload batch: its outcome as a coloured badge and title, how many prototypes were
// saved, a chip that opens the destination folder on the web site, the error that ended the batch, the
// saved prototypes with their links, and the way back to the previews. After a successful batch its
// badge flies in from the progress ring's place.
#pragma once

#include <string>
#include <string_view>

#include "app/desktop.h"
#include "kit/color.h"
#include "kit/ui.h"
#include "ui/theme.h"

namespace ui {

// The colour of an outcome: "success", "partial" and "error" in the look's green, amber and red; any
// other key (such as "cancelled") the palette's `muted`.
kit::Color resultStatusColor(kit::Ui& ui, std::string_view key, const palette& p);

// The header's outcome: all saved ("success", "上传成功"), cancelled ("上传已取消"), some saved
// ("partial", "部分上传完成") or none ("error", "上传未完成"), with its icon.
struct resultStatus {
    std::string_view key, title, icon;
};
resultStatus resultHeaderStatus(const app::desktop& d);
// The error banner's key: "partial" when something was saved, even if the batch was then cancelled.
std::string_view resultBannerKey(const app::desktop& d);

// How far the entry animation is, 0 to 1; 1 when it is over or does not play. Asks for frames while
// it plays and unsets `resultEnterAt` once it is over.
double resultEnterProgress(kit::Ui& ui, app::desktop& d);

// The destination folder's address on the web site of the current mode: the chosen folder, else the
// folder that the first saved prototype's address names, else the project; empty without a project.
std::string resultFolderURL(const app::desktop& d);

void resultView(kit::Ui& ui, app::desktop& d, const palette& p);
void resultHeader(kit::Ui& ui, app::desktop& d, double x, const palette& p);
void resultErrorBanner(kit::Ui& ui, const app::desktop& d, const palette& p);

}  // namespace ui
