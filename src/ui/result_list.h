// The card that lists the prototypes a batch saved, one glass card each with its name, its size and
// buttons that copy and open its address; and the two texts the cards print.
#pragma once

#include <cstdint>
#include <string>

#include "app/desktop.h"
#include "kit/color.h"
#include "kit/ui.h"
#include "tessra/upload.h"
#include "ui/theme.h"

namespace ui {

// "%d B" below 1 KiB, "%.0f KB" below 1 MiB, else "%.1f MB"; rounded to the shown decimals, exact
// halves to the even neighbour (1536 bytes are "2 KB", 1048575 bytes "1024 KB").
std::string formatBytes(std::int64_t n);

// The line under a card's name: the pages (or else the files) and the size, "3 个页面 · 2.4 MB"; the
// size alone, or "已上传至Tessra" when neither is known.
std::string resultMetaText(const tessra::Result& r);

void resultListCard(kit::Ui& ui, app::desktop& d, const palette& p);
// One saved prototype on glass tinted with `panel`. Its copy button puts the address on the clipboard
// and shows "已复制" until another card is copied; both buttons name the prototype to screen readers.
void resultItemCard(kit::Ui& ui, app::desktop& d, const palette& p, kit::Color panel, const tessra::Result& r);

}  // namespace ui
