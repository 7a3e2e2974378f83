/*
 * Draws the signed-in screen from the controller's state and sends clicks straight back to it,
 * either through its methods or by writing its checkedPreviews map. The account bar, preview panel
 * and destination card run first; mainView then works out from the same state which hint to show
 * and whether uploading is possible. Nothing is kept here between calls, so whatever has to last
 * must live in the controller. The working flag is passed down to each part, which locks its own
 * controls.
 */
#include "ui/main_view.h"

#include <fmt/format.h>

#include "ui/picker.h"
#include "ui/preview_guide.h"
#include "ui/selection_popup.h"
#include "ui/widgets.h"

namespace ui {

namespace {

const kit::Color attentionLightBorder = kit::hex("#D8BD78");
const kit::Color attentionDarkBorder = kit::hex("#92783E");
const kit::Color rowBorder = kit::Color::rgba(0, 0, 0, 31);
const kit::Color rowTintLight = kit::Color::rgba(0, 0, 0, 10);
// A preview row whose name takes one line: 12 of padding around its 40 px file tile.
constexpr float previewRowHeight = 64;

// Counts over d.previews and not over the entries of checkedPreviews, so a mark left for a preview
// that is no longer listed does not count.
int checkedCount(const app::desktop& d) {
    return static_cast<int>(std::ranges::count_if(d.previews, [&](const auto& pv) { return d.previewChecked(pv); }));
}

// The chosen project is writable only when it is listed and its role allows adding content.
bool projectWritable(const app::desktop& d) {
    // An ID that is set but not in the list, for instance while the list is empty, finds end() and
    // gives false; the end test has to stay before the dereference.
    const auto it = std::ranges::find(d.projects, d.projectID, &tessra::Item::ID);
    return !d.projectID.empty() && it != d.projects.end() && it->Writable();
}

void accountButton(kit::Ui& ui, app::desktop& d, bool working, const palette& p) {
    kit::El button = ui.pressable().label("用户菜单").padding(5, 8).gap(8).radius(8).centerY().disabled(working);
    if (button.hovered() && !working) button.background(p.tint);
    button([&] {
        const std::string name = shownName(d.state.Auth.User.Name);
        // no initials from the placeholder's bracket: a plain circle
        ui.avatar(name == unnamed ? "" : name, d.avatar ? &*d.avatar : nullptr).size(28, 28);
        ui.text(name).fontSize(13).singleLine().color(p.text);
        ic(ui, "arrow-right-s-line", 16);
    });
    // Leaves before the menu is attached, so the user cannot be switched or signed out while work
    // is running.
    if (working) return;
    button.menu([&](kit::Menu& m) {
        if (m.item("切换用户")) d.switchUser();
        if (m.item("退出登录")) d.signOut();
    });
}

void accountBar(kit::Ui& ui, app::desktop& d, bool working, const palette& p) {
    ui.row().fillWidth().gap(12).centerY()([&] {
        ui.box().grow(1).minWidth(0)([&] {
            // Pass the member itself, not a copy: selectItem recognises a list by the address of
            // its selection string. By the time it returns true, teamID already holds the new
            // choice.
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
    if (noProject) field.color(attentionText(ui));
    field([&] {
        ic(ui, "folder-fill", 16);
        // Both choices are required, so a folder name still held by the controller is not shown
        // without its team and project.
        const bool chosen = !d.teamID.empty() && !noProject;
        ui.text(chosen ? shownName(d.folderName) : "选择文件夹").singleLine().grow(1).minWidth(0);
        ic(ui, "arrow-right-s-line", 16);
    });
    if (!field.clicked()) return;
    // A folder needs a project and a project needs a team, so the click opens the first choice
    // that is missing, anchored to this field with a prompt. With both made, browsing starts from
    // the folder path already chosen.
    if (d.teamID.empty()) openSelection(d, d.teamID, d.teams, field.screenBounds(), "请先选择团队");
    else if (!noProject) d.loadFolders(d.folderPath);
    else openSelection(d, d.projectID, d.projects, field.screenBounds(), "请先选择项目");
}

// One found preview: a checkbox row on glass with its check mark, file tile, names and an open button
// that stays live while the row is disabled.
void previewRow(kit::Ui& ui, app::desktop& d, const axure::Preview& preview, const std::string& name, bool working,
                const palette& p, kit::Color panel) {
    const bool checked = d.previewChecked(preview);
    const kit::Color tint = ui.theme().dark ? panel.scaleAlpha(0.45f) : rowTintLight;
    // Keyed by Root, as checkedPreviews is, so the row's identity follows the preview and not its
    // position in the list.
    kit::El row = ui.key(preview.Root)
                      .pressable()
                      .checked(checked)
                      .label(name)
                      .fillWidth()
                      .padding(12)
                      .radius(12)
                      .gap(12)
                      .centerY()
                      .disabled(working)
                      .glass({.style = kit::GlassStyle::Clear, .tint = tint, .interactive = true})
                      .border(0.5f, rowBorder)
                      .shadow(cardShadow);
    row([&] {
        kit::El mark = ui.box().size(18, 18).shrink(0).radius(5).border(1, p.line).center();
        if (checked) mark.background(accentColor).border(1, accentColor);
        mark([&] {
            if (checked) ic(ui, "check-line", 14).color(accentTextColor);
        });
        ui.box().size(36, 40).shrink(0).radius(7).background(p.tint).center()(
            [&] { ic(ui, "file-line", 24).color(p.accent); });
        ui.column().grow(1).minWidth(0).gap(4)([&] {
            ui.text(name).fontSize(13).weight(kit::Weight::Semibold).color(p.text).wrap();
            ui.text(fmt::format("{} 个页面", preview.Pages.size())).fontSize(11).color(p.muted);
            if (preview.FileName.empty())
                ui.text("未获取到文档名，将使用默认名称").fontSize(11).color(p.muted).wrap();
        });
        if (iconButton(ui, "external-link-line", "打开预览网页：" + name, false)) ui.app().openUrl(preview.Root);
    });
    // Stores the opposite of what was drawn, not of the map's entry: if previewChecked reports
    // true for a preview without an entry, the first click still stores false.
    if (row.clicked()) d.checkedPreviews[preview.Root] = !checked;
}

void previewPanel(kit::Ui& ui, app::desktop& d, bool working, const palette& p) {
    const kit::Color panel = panelColor(ui, p);
    ui.column().fillWidth().grow(1).minHeight(80).radius(10).background(panel).padding(16, 22).gap(6)([&] {
        ui.row().fillWidth().centerY()([&] {
            ui.text(fmt::format("已选 {} / {} 份", checkedCount(d), d.previews.size())).fontSize(13).grow(1);
            if (d.scanning) ui.spinner();
            if (iconButton(ui, "refresh-line", "重新检测", working || d.scanning)) d.detect();
        });
        // Listed previews stay visible during a scan, with the spinner above as the only sign of
        // it. The empty list has two faces: the search caption while scanning, and the guide once
        // no scan is running.
        if (!d.previews.empty()) {
            // Names are worked out for the whole list before any row is drawn. The lookup below
            // uses at(), which throws on a missing key, so previewNames must hold an entry for the
            // Root of each listed preview.
            const std::map<std::string, std::string> names = d.previewNames();
            // The height is only an estimate, because a wrapped name or the extra line for an
            // empty FileName makes a row taller.
            ui.vscroll().fillWidth().grow(1).padding(4).gap(10).rows(
                d.previews.size(), {.estimate = previewRowHeight}, [&](std::size_t i) {
                    const axure::Preview& preview = d.previews[i];
                    previewRow(ui, d, preview, shownName(names.at(preview.Root)), working, p, panel);
                });
        } else if (d.scanning) {
            caption(ui, "正在查找本机 Axure 预览…", p);
        } else {
            previewGuide(ui, p);
            ui.text("尚未发现原型").weight(kit::Weight::Semibold);
            ui.text("在 Axure 中点击 Preview，保持预览开启。").fontSize(12).color(p.muted).wrap().fillWidth();
        }
    });
}

void destinationCard(kit::Ui& ui, app::desktop& d, bool working, const palette& p) {
    const bool attention = d.projectID.empty();
    const kit::Color border =
        attention ? (ui.theme().dark ? attentionDarkBorder : attentionLightBorder) : p.line;
    ui.column().fillWidth()([&] {
        // the rows sit inside the border, so a hovered row does not paint over it
        ui.column().fillWidth().radius(8).border(1, border).padding(1)([&] {
            // Both rows get the same attention flag and pulse together: until a project is chosen,
            // a click on the folder row leads to the project or team list as well.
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
    previewPanel(ui, d, working, p);
    destinationCard(ui, d, working, p);
    // Read after the controls above have run, so a checkbox or project changed during this call
    // already counts for the hint and the button.
    const bool writable = projectWritable(d);
    const int checked = checkedCount(d);
    // At most one hint shows, and a project that cannot be written to comes before an empty
    // selection. A project not yet chosen gets no line of its own; the card's attention colours
    // signal it.
    if (!d.projectID.empty() && !writable) {
        ui.text("此项目为只读，请选择有编辑权限的项目").fontSize(11).color(p.muted).wrap().fillWidth();
    } else if (!d.previews.empty() && checked == 0) {
        ui.text("请勾选至少一份原型").fontSize(11).color(p.muted);
    }
    // The negated condition is the disabled flag: a writable project with 2 checked previews and
    // no work running gives false, while 0 checked gives true.
    if (glassButton(ui, "上传原型", "upload-cloud-2-line", true, !(writable && checked > 0 && !working), 38, p))
        d.startUpload();
}

}  // namespace ui
