/*
 * Draws the settings as three groups, account and service, appearance, and updates, whose controls
 * edit the controller's fields in place. Each control reports a change in the frame it happens,
 * and the code beside it then resets the account, saves the state or informs the updater. All of
 * them are disabled while the controller is busy or uploading, so the account and destination do
 * not change under running work.
 */
#include "ui/settings_view.h"

#include <string>
#include <vector>

#include "kit/app.h"
#include "ui/picker.h"
#include "ui/widgets.h"

namespace ui {

namespace {

bool working(const app::desktop& d) { return d.busy || d.uploading; }

// A switch with its accessible name; true when the user flipped it in this frame.
bool labelledSwitch(kit::Ui& ui, bool& on, std::string_view label, bool disabled) {
    // The toggle writes through the reference, so the old value is kept to detect the flip.
    const bool before = on;
    ui.toggle(on).label(label).disabled(disabled);
    return on != before;
}

void accountGroup(kit::Ui& ui, app::desktop& d, const palette& p) {
    settingsGroup(
        ui, "账号与服务",
        [&] {
            if (!d.state.Auth.Token.empty()) {
                settingsRow(ui, "账号", [&] {
                    ui.text(shownName(d.state.Auth.User.Name)).fontSize(13).minWidth(0).singleLine();
                    if (ui.button("退出登录").label("退出登录").disabled(working(d)).clicked()) {
                        d.resetAccount();
                        // With the page empty the window leaves the settings for the start screen.
                        d.page.clear();
                    }
                });
                settingsDivider(ui, p);
            }
            settingsRow(ui, "开发模式", [&] {
                // The switch has already written the new mode when this branch runs, so the reset
                // works with the new value.
                if (labelledSwitch(ui, d.state.Settings.DeveloperMode, "开发模式", working(d))) {
                    // The other service: the account, destination and results of this one are forgotten
                    // and the state saved with the new mode.
                    d.resetAccount();
                    // The window draws the notice ahead of the screen, so this text appears from
                    // the next frame on.
                    d.notice = "已切换服务，请重新登录";
                }
            });
        },
        p);
}

void appearanceGroup(kit::Ui& ui, app::desktop& d, const palette& p) {
    // The ids are the values theme() compares: "light" and "dark" force a look, while "system" and
    // an empty setting follow the system.
    const std::vector<tessra::Item> looks = {{.ID = "system", .Name = "跟随系统"}, {.ID = "light", .Name = "浅色"},
                                             {.ID = "dark", .Name = "深色"}};
    settingsGroup(
        ui, "外观",
        [&] {
            settingsRow(ui, "主题", [&] {
                ui.row().width(120)([&] {
                    if (selectItem(ui, d, d.state.Settings.Theme, looks, "跟随系统", working(d), false)) d.persist();
                });
            });
        },
        p);
}

}  // namespace

void settingsView(kit::Ui& ui, app::desktop& d, const palette& p) {
    ui.column().fillWidth().gap(18)([&] {
        accountGroup(ui, d, p);
        appearanceGroup(ui, d, p);
        updatesView(ui, d, p);
    });
}

void updatesView(kit::Ui& ui, app::desktop& d, const palette& p) {
    const bool disabled = !d.updatesEnabled || working(d);
    settingsGroup(
        ui, "软件更新",
        [&] {
            settingsRow(ui, "当前版本", [&] {
                const std::string_view version = ui.app().version();
                ui.text("v" + std::string(version.empty() ? "dev" : version)).fontSize(12).color(p.muted).singleLine();
                if (ui.button("检查更新…").label("检查更新…").disabled(disabled).clicked() && d.updater) d.updater->checkNow();
            });
            settingsDivider(ui, p);
            settingsRow(ui, "自动检查更新", [&] {
                // The switch comes before the updater test on purpose: with the order reversed, it
                // would not be drawn at all without an updater.
                if (labelledSwitch(ui, d.updateChecks, "自动检查更新", disabled) && d.updater)
                    d.updater->setAutomaticChecks(d.updateChecks);
            });
            settingsDivider(ui, p);
            settingsRow(ui, "自动下载安装", [&] {
                // Automatic downloads depend on automatic checks. Turning the checks off disables
                // this switch in the same frame but keeps its value, which shows again unchanged
                // when they return.
                if (labelledSwitch(ui, d.updateDownloads, "自动下载安装", disabled || !d.updateChecks) && d.updater)
                    d.updater->setAutomaticDownloads(d.updateDownloads);
            });
        },
        p);
    ui.text(d.updatesEnabled ? "更新安装完成后，下次启动时生效。" : "开发运行不支持自动更新，请使用正式安装版。")
        .fontSize(11)
        .color(p.muted)
        .wrap()
        .fillWidth()
        .padding(0, 12);
}

}  // namespace ui
