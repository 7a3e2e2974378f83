// The batch's progress as plain text: the percentage shown is the reported fraction itself, without
// easing, and a finished batch goes straight to the result page, as it does under reduced motion.
#include "ui/progress_view.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "ui/widgets.h"

namespace ui {

namespace {

// "%.0f%%" of the fraction, exact halves to the even neighbour.
std::string percent(double fraction) {
    char text[16];
    std::snprintf(text, sizeof text, "%.0f%%", fraction * 100);
    return text;
}

std::string statusLine(const app::desktop& d) {
    if (d.cancelling) return "正在取消…";
    if (d.progress.Stage == "saving") return "正在保存结果，请稍候";
    return d.progress.Detail.empty() ? "正在准备上传…" : d.progress.Detail;
}

}  // namespace

void progressView(kit::Ui& ui, app::desktop& d, const palette& p) {
    d.displayFraction = d.finishing ? 1.0 : std::clamp(d.progress.Fraction, 0.0, 1.0);
    if (d.finishing) {
        d.finishing = false;
        d.page = "result";
    }
    const bool saving = d.progress.Stage == "saving";
    ui.column().fillWidth().grow(1).gap(12)([&] {
        ui.column().fillWidth().grow(1).center().gap(20)([&] {
            ui.text(percent(d.displayFraction)).fontSize(26).weight(kit::Weight::Bold).color(p.text).singleLine();
            ui.column().fillWidth().padding(0, 12).gap(6).centerX()([&] {
                ui.text("正在上传").fontSize(22).weight(kit::Weight::Semibold).color(p.text).singleLine();
                ui.text(statusLine(d)).fontSize(13).color(p.muted).singleLine();
            });
        });
        ui.box().fillWidth()([&] {
            const char* label = d.cancelling ? "正在取消…" : "取消上传";
            if (glassButton(ui, label, "close-line", false, d.cancelling || d.finishing || saving, 38, p)) d.cancelUpload();
        });
    });
}

}  // namespace ui
