// The outcome of the batch as it stands in the controller: a title, how many were saved, the error
// that ended it, and each saved prototype with its address and an open button.
#include "ui/result_view.h"

#include <fmt/format.h>

#include <string_view>

#include "ui/widgets.h"

namespace ui {

namespace {

std::string_view title(const app::desktop& d) {
    if (d.uploadError.empty() && !d.results.empty()) return "上传成功";
    if (d.uploadError == "上传已取消") return "上传已取消";
    if (!d.results.empty()) return "部分上传完成";
    return "上传未完成";
}

void errorBox(kit::Ui& ui, const app::desktop& d, const palette& p) {
    ui.row().fillWidth().padding(10, 12).radius(10).background(p.card).gap(8).centerY()([&] {
        ic(ui, "error-warning-line", 16);
        ui.column().grow(1).minWidth(0).gap(2)([&] {
            ui.text(d.uploadError).fontSize(12).wrap().fillWidth().color(p.text);
            if (!d.results.empty())
                ui.text("已完成的原型已取消勾选，返回后可继续上传其余原型。").fontSize(11).wrap().fillWidth().color(p.muted);
        });
    });
}

void resultRow(kit::Ui& ui, const tessra::Result& r, const palette& p) {
    ui.key(r.ID).row().fillWidth().padding(12).radius(12).background(p.card).gap(12).centerY()([&] {
        ui.column().grow(1).minWidth(0).gap(3)([&] {
            ui.text(r.Name).fontSize(13).weight(kit::Weight::Semibold).color(p.text).wrap().fillWidth();
            ui.text(r.URL).fontSize(11).color(p.muted).wrap().fillWidth();
        });
        kit::El open = ui.pressable().label("打开").tooltip(r.URL).disabled(r.URL.empty()).padding(6, 10).radius(7).background(accentFillColor);
        open([&] { ui.text("打开").fontSize(12).weight(kit::Weight::Medium).color(accentTextColor); });
        if (open.clicked()) ui.app().openUrl(r.URL);
    });
}

void resultList(kit::Ui& ui, const app::desktop& d, const palette& p) {
    ui.column().fillWidth().grow(1).gap(8)([&] {
        if (d.results.empty()) {
            ui.text("本次没有原型完成上传").fontSize(13).weight(kit::Weight::Semibold).color(p.text);
            return;
        }
        ui.row().fillWidth().padding(0, 2).centerY()([&] {
            ui.text("已上传原型").fontSize(12).weight(kit::Weight::Semibold).color(p.muted).grow(1);
            ui.text(fmt::format("共 {} 份", d.results.size())).fontSize(11).color(p.muted);
        });
        ui.vscroll().fillWidth().grow(1)([&] {
            ui.column().fillWidth().padding(2).gap(10)([&] {
                for (const tessra::Result& r : d.results) resultRow(ui, r, p);
            });
        });
    });
}

}  // namespace

void resultView(kit::Ui& ui, app::desktop& d, const palette& p) {
    const std::string_view heading = title(d);
    ui.column().fillWidth().grow(1).gap(12)([&] {
        ui.column().fillWidth().padding(10, 0, 6, 0).gap(8).centerX()([&] {
            ui::heading(ui, heading);
            if (heading != "上传成功")
                ui.text(fmt::format("已完成 {} / {} 份原型", d.results.size(), d.uploadTotal)).fontSize(13).color(p.muted);
        });
        if (!d.uploadError.empty()) errorBox(ui, d, p);
        resultList(ui, d, p);
        ui.box().fillWidth()([&] {
            if (glassButton(ui, "返回原型列表", "arrow-left-line", d.results.empty(), false, 38, p)) {
                d.page.clear();
                d.err.clear();
            }
        });
    });
}

}  // namespace ui
