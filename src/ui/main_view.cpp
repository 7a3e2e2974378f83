#include "ui/main_view.h"

#include "ui/picker.h"
#include "ui/selection_popup.h"
#include "ui/widgets.h"

namespace ui {

namespace {

const kit::Color attentionLightBorder = kit::hex("#D8BD78");
const kit::Color attentionDarkBorder = kit::hex("#92783E");
const kit::Color attentionLightText = kit::hex("#805D14");
const kit::Color attentionDarkText = kit::hex("#EBD397");

void accountButton(kit::Ui& ui, app::desktop& d, bool working, const palette& p) {
    kit::El button = ui.pressable().label("用户菜单").padding(5, 8).gap(8).radius(8).centerY().disabled(working);
    if (button.hovered() && !working) button.background(p.tint);
    button([&] {
        const std::string& name = d.state.Auth.User.Name;
        ui.avatar(name, d.avatar ? &*d.avatar : nullptr).size(28, 28);
        ui.text(name).fontSize(13).singleLine().color(p.text);
        ic(ui, "arrow-right-s-line", 16);
    });
    if (working) return;
    button.menu([&](kit::Menu& m) {
        if (m.item("切换用户")) d.switchUser();
        if (m.item("退出登录")) d.signOut();
    });
}

void accountBar(kit::Ui& ui, app::desktop& d, bool working, const palette& p) {
    ui.row().fillWidth().shrink(0).gap(12).centerY()([&] {
        ui.box().grow(1).minWidth(0)([&] {
            if (selectItem(ui, d, d.teamID, d.teams, "选择团队", working, true)) d.chooseTeam(d.teamID);
        });
        if (d.busy) ui.spinner();
        accountButton(ui, d, working, p);
    });
}

void folderField(kit::Ui& ui, app::desktop& d, bool working) {
    const bool noProject = d.projectID.empty();
    kit::El field =
        ui.pressable().grow(1).minWidth(0).gap(6).label("选择文件夹").padding(6, 0).centerY().disabled(working);
    if (noProject) field.color(ui.theme().dark ? attentionDarkText : attentionLightText);
    field([&] {
        ic(ui, "folder-fill", 16);
        const bool chosen = !d.teamID.empty() && !noProject;
        ui.text(chosen ? d.folderName : "选择文件夹").singleLine().grow(1).minWidth(0);
        ic(ui, "arrow-right-s-line", 16);
    });
    if (!field.clicked()) return;
    if (d.teamID.empty()) openSelection(d, d.teamID, d.teams, field.screenBounds(), "请先选择团队");
    else if (!noProject) d.loadFolders(d.folderPath);
    else openSelection(d, d.projectID, d.projects, field.screenBounds(), "请先选择项目");
}

void destinationCard(kit::Ui& ui, app::desktop& d, bool working, const palette& p) {
    const bool attention = d.projectID.empty();
    const kit::Color border =
        attention ? (ui.theme().dark ? attentionDarkBorder : attentionLightBorder) : p.line;
    ui.column().fillWidth().shrink(0)([&] {
        ui.column().fillWidth().radius(8).border(1, border)([&] {
            destinationField(ui, "项目", true, attention, [&] {
                if (selectItem(ui, d, d.projectID, d.projects, "选择项目", working, false)) d.chooseProject(d.projectID);
            });
            ui.box().fillWidth().height(1).background(border);
            destinationField(ui, "文件夹", false, attention, [&] { folderField(ui, d, working); });
        });
    });
}

}  // namespace

void mainView(kit::Ui& ui, app::desktop& d, bool working, const palette& p) {
    accountBar(ui, d, working, p);
    destinationCard(ui, d, working, p);
}

}  // namespace ui
