/*
 * Builds one frame of the window: it installs the theme, then stacks the title bar, a back bar on
 * the settings and folder pages, the body with the current screen, and a footer. The controller's
 * `page` string picks the screen, and buttons change it in place, so parts drawn later in the same
 * frame already see the new value. A frame that ends on another page than it began with asks for a
 * follow-up frame. The back and settings buttons also clear the error text, which would otherwise
 * stay above the next screen.
 */
#include "ui/root_view.h"

#include <algorithm>
#include <string>

#include "kit/app.h"
#include "kit/window.h"
#include "ui/login_view.h"
#include "ui/main_view.h"
#include "ui/picker.h"
#include "ui/progress_view.h"
#include "ui/resources.h"
#include "ui/result_view.h"
#include "ui/settings_view.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace ui {

namespace {

constexpr float defaultTitleBarHeight = 44;

void titleBar(kit::Ui& ui, const app::desktop& d, const palette& p) {
    // The reported insets have minimums of 16 on the right and 84 on the left. A left inset of 60
    // gives max(72, 84) = 84, one of 80 gives 92.
    const kit::TitleBarInsets insets = ui.window().titleBarInsets();
    ui.row()
        .fillWidth()
        .height(insets.height > 0 ? insets.height : defaultTitleBarHeight)
        .padding(0, std::max(insets.right, 16.f), 0, std::max(insets.left + 12, 84.f))
        .gap(6)
        .centerY()
        .dragsWindow()([&] {
            ui.image(appIcon()).size(20, 20);
            ui.text("TessraDrop").fontSize(16).weight(kit::Weight::Semibold).color(p.text).singleLine();
            ui.box().grow(1);
            if (d.state.Settings.DeveloperMode) ui.text("开发模式").fontSize(11).color(p.accent).singleLine();
        });
}

void backBar(kit::Ui& ui, app::desktop& d) {
    ui.row().fillWidth().padding(0, 16, 8, 16).gap(8).centerY()([&] {
        if (iconButton(ui, "arrow-left-line", "返回", d.busy)) {
            d.page.clear();
            d.err.clear();
        }
        ui.text(d.page == "folders" ? "选择文件夹" : "设置").fontSize(15).weight(kit::Weight::Semibold).singleLine();
    });
}

void errorBanner(kit::Ui& ui, app::desktop& d, const palette& p) {
    ui.row().fillWidth().padding(10).gap(8).radius(6).background(p.card).centerY()([&] {
        ic(ui, "error-warning-line", 17);
        ui.text(d.err).fontSize(12).wrap().grow(1).minWidth(0);
        if (iconButton(ui, "close-line", "关闭提示", false)) d.err.clear();
    });
}

// The screen of the current page.
void screen(kit::Ui& ui, app::desktop& d, const palette& p, bool working) {
    // An empty page is the start screen, and the token decides which one: the main view with it,
    // the login without. A page name that matches no branch draws nothing.
    if (d.page.empty()) {
        if (!d.state.Auth.Token.empty()) mainView(ui, d, working, p);
        else if (!d.openingToken) loginView(ui, d, p);  // nothing for the moment the stored token opens
    } else if (d.page == "folders") {
        foldersView(ui, d, p);
    } else if (d.page == "progress") {
        progressView(ui, d, p);
    } else if (d.page == "result") {
        resultView(ui, d, p);
    } else if (d.page == "settings") {
        settingsView(ui, d, p);
    }
}

void body(kit::Ui& ui, app::desktop& d, const palette& p, bool working) {
    const bool signedIn = !d.state.Auth.Token.empty();
    // These screens take the height left in the window; the others, such as the settings and the
    // login, sit in a scroller. A new page that must fill the window has to be added here.
    const bool fixed =
        d.page == "folders" || d.page == "result" || d.page == "progress" || (d.page.empty() && signedIn);
    auto content = [&] {
        kit::El column = ui.column().fillWidth().padding(6, 16, 12, 16).gap(10);
        if (fixed) column.grow(1);
        // Recorded before the content runs, so the screen drawn inside already finds it in the
        // controller.
        d.bodyRect = column.bounds();
        column([&] {
            // The result screen shows the error in a banner of its own.
            if (!d.err.empty() && d.page != "result") errorBanner(ui, d, p);
            if (!d.notice.empty()) ui.text(d.notice).fontSize(12).color(p.muted).wrap();
            screen(ui, d, p, working);
        });
    };
    if (fixed) {
        content();
    } else {
        ui.vscroll().grow(1).fillWidth()(content);
    }
}

void footer(kit::Ui& ui, app::desktop& d, const palette& p) {
    ui.row().fillWidth().height(36).padding(0, 16).gap(8).centerY().borderTop(1, p.line)([&] {
        // On the settings page the first operand keeps the button from being drawn at all.
        if (d.page != "settings" && iconButton(ui, "settings-fill", "设置", d.uploading || d.busy)) {
            d.page = "settings";
            d.err.clear();
        }
        const std::string_view version = ui.app().version();
        ui.text("v" + std::string(version.empty() ? "dev" : version)).fontSize(11).color(p.muted).singleLine();
        ui.box().grow(1);
        kit::El link = ui.pressable()
                           .label("打开当前项目网页")
                           .tooltip("打开当前项目网页")
                           .disabled(d.projectID.empty())
                           .padding(4, 0);
        link([&] { ui.text("项目网页").fontSize(12).color(p.muted).singleLine(); });
        if (link.clicked()) {
            const std::string web = std::get<1>(d.state.Settings.Servers());
            ui.app().openUrl(web + "/project/" + d.projectID);
        }
    });
}

}  // namespace

void view(kit::Ui& ui, app::desktop& d) {
    const std::string page = d.page;
    // This also installs the kit's theme for the window, so it has to come before anything is
    // drawn.
    const palette p = theme(ui, d.state.Settings);
    const bool working = d.busy || d.uploading;
    ui.column().fill().background(rootBackground(ui, p))([&] {
        titleBar(ui, d, p);
        const bool sub = d.page == "settings" || d.page == "folders";
        if (sub) backBar(ui, d);
        // Escape obeys the same lock as the back button. With a list popup open it is not read
        // here, so the page under the popup stays.
        if (sub && !d.busy && d.selector == nullptr && ui.escape()) {
            d.page.clear();
            d.err.clear();
        }
        body(ui, d, p, working);
        if (d.page != "folders") footer(ui, d, p);
    });
    // A screen that switched to another while it was drawn (the progress ring handing over to the
    // result) is followed by the new screen at once.
    if (d.page != page) ui.followUp();
}

}  // namespace ui
