/*
 * Builds the scrolling list of a batch's saved uploads, or a hint in its place when nothing was
 * saved. The list makes one card per entry of the shared results, in their order, and passes its
 * panel colour down so that the glass of the cards is tinted to match. Both buttons of a card come
 * from one helper and act on the entry's address. The only state written here is the last copied
 * address, from which each card works out whether it shows as copied.
 */
#include "ui/result_list.h"

#include <fmt/format.h>

#include <cstdio>

#include "ui/result_view.h"
#include "ui/widgets.h"

namespace ui {

std::string formatBytes(std::int64_t n) {
    // The longest text is the smallest 64-bit number in the first branch: 20 characters, " B" and
    // the terminator make 23. Negative sizes also take that branch.
    char text[32];
    // printf rounds the exact binary value, so exact halves go to the even neighbour.
    if (n < 1024) std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(n));
    else if (n < 1048576) std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(n) / 1024);
    else std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(n) / 1048576);
    return text;
}

std::string resultMetaText(const tessra::Result& r) {
    std::string counts;
    // Pages win over files, and a count of 0 is treated as unknown. With no pages, 4 files and
    // 1536 bytes the line reads "4 个文件 · 2 KB".
    if (r.PageCount > 0) counts = fmt::format("{} 个页面", r.PageCount);
    else if (r.Count > 0) counts = fmt::format("{} 个文件", r.Count);
    if (counts.empty()) return r.Bytes > 0 ? formatBytes(r.Bytes) : "已上传至Tessra";
    return r.Bytes > 0 ? counts + " · " + formatBytes(r.Bytes) : counts;
}

namespace {

const kit::Color lightButton = kit::hex("#E3E5EC"), lightButtonHover = kit::hex("#D6D9E3");
const kit::Color darkButton = kit::Color::rgba(255, 255, 255, 36), darkButtonHover = kit::Color::rgba(255, 255, 255, 56);

// A card's small button, named to screen readers by `label`; it never shrinks, so a long name beside it
// wraps instead. Disabled without an address.
kit::El cardButton(kit::Ui& ui, const std::string& label, const tessra::Result& r) {
    return ui.pressable().label(label).padding(6, 10).radius(7).gap(4).center().shrink(0).disabled(r.URL.empty());
}

void copyButton(kit::Ui& ui, app::desktop& d, const palette& p, const tessra::Result& r, const std::string& name) {
    // The test for an empty address matters: without it, a result that has none would equal a
    // still empty `copiedURL` and show as copied. Two cards with the same address both show as
    // copied.
    const bool copied = !r.URL.empty() && d.copiedURL == r.URL;
    const char* text = copied ? "已复制" : "复制链接";
    kit::El button = cardButton(ui, fmt::format("{}：{}", text, name), r);
    kit::Color content = p.text;
    if (copied) {
        content = resultStatusColor(ui, "success", p);
        button.background(content.scaleAlpha(0.16f));
    } else {
        // A card without an address has a disabled button, which must not light up under the
        // pointer.
        const bool hot = button.hovered() && !r.URL.empty();
        const bool dark = ui.theme().dark;
        button.background(dark ? (hot ? darkButtonHover : darkButton) : (hot ? lightButtonHover : lightButton));
    }
    button([&] {
        if (copied) ic(ui, "check-line", 13).color(content);
        ui.text(text).fontSize(12).weight(kit::Weight::Medium).color(content).singleLine();
    });
    // The label and colours above were chosen before the click is handled, so "已复制" appears from
    // the next frame drawn.
    if (button.clicked()) {
        ui.app().setClipboardText(r.URL);
        d.copiedURL = r.URL;
    }
}

// White on the accent's hover shade, darker still while hovered: white on the accent itself is below
// 4.5:1.
void openButton(kit::Ui& ui, const tessra::Result& r, const std::string& name) {
    kit::El button = cardButton(ui, "打开：" + name, r);
    button.background(button.hovered() && !r.URL.empty() ? accentPressedColor : accentFillColor);
    button([&] {
        ic(ui, "external-link-line", 13).color(accentTextColor);
        ui.text("打开").fontSize(12).weight(kit::Weight::Medium).color(accentTextColor).singleLine();
    });
    if (button.clicked()) ui.app().openUrl(r.URL);
}

}  // namespace

void resultItemCard(kit::Ui& ui, app::desktop& d, const palette& p, kit::Color panel, const tessra::Result& r) {
    const std::string name = shownName(r.Name);
    // The key ties the card to the result's ID instead of its position in the list.
    ui.key(r.ID)
        .row()
        .fillWidth()
        .padding(12)
        .radius(12)
        .gap(12)
        .centerY()
        .glass({.style = kit::GlassStyle::Clear, .tint = panel.scaleAlpha(0.45f), .interactive = false, .preferNative = false})
        .shadow(cardShadow)([&] {
            ui.box().size(36, 40).shrink(0).radius(7).background(p.tint).center()(
                [&] { ic(ui, "file-line", 22).color(p.accent); });
            // With a minimum width of 0 this column gives way first: a long name wraps while the
            // file box and the buttons, which do not shrink, keep their size.
            ui.column().grow(1).minWidth(0).gap(3)([&] {
                ui.text(name).fontSize(13).weight(kit::Weight::Semibold).color(p.text).wrap().fillWidth();
                ui.text(resultMetaText(r)).fontSize(11).color(p.muted).singleLine().fillWidth();
            });
            copyButton(ui, d, p, r, name);
            openButton(ui, r, name);
        });
}

void resultListCard(kit::Ui& ui, app::desktop& d, const palette& p) {
    const kit::Color panel = panelColor(ui, p);
    ui.column().fillWidth().grow(1).minHeight(80).radius(12).background(panel).padding(12).gap(8)([&] {
        if (d.results.empty()) {
            ui.column().fillWidth().grow(1).center().gap(6)([&] {
                ic(ui, "file-line", 26).color(p.muted.scaleAlpha(0.7f));
                ui.text("本次没有原型完成上传").fontSize(13).weight(kit::Weight::Semibold).color(p.text);
                ui.text("返回原型列表后可检查配置并重新上传").fontSize(12).color(p.muted);
            });
            // Leaves only this content callback; the heading and the scroll area are skipped,
            // while the card itself remains.
            return;
        }
        // The heading sits outside the scroll area, so it stays in place while the cards move.
        ui.row().fillWidth().shrink(0).padding(0, 2).centerY()([&] {
            ui.text("已上传原型").fontSize(12).weight(kit::Weight::Semibold).color(p.muted).grow(1);
            ui.text(fmt::format("共 {} 份", d.results.size())).fontSize(11).color(p.muted);
        });
        // The minimum height of 0 lets the area become shorter than its cards, which is what makes
        // it scroll.
        ui.vscroll().fillWidth().grow(1).minHeight(0)([&] {
            ui.column().fillWidth().padding(2).gap(10)([&] {
                for (const tessra::Result& r : d.results) resultItemCard(ui, d, p, panel, r);
            });
        });
    });
}

}  // namespace ui
