/*
 * Draws the signed-out screen from the controller's state on each call: a pending login changes
 * the captions and adds a spinner, while the button calls the same startLogin either way, so an
 * authorisation in progress can be started again.
 */
#include "ui/login_view.h"

#include "ui/resources.h"
#include "ui/widgets.h"

namespace ui {

void loginView(kit::Ui& ui, app::desktop& d, const palette& p) {
    const bool waiting = d.pending != nullptr;
    ui.column().fillWidth().padding(36, 16).gap(12).centerX()([&] {
        ui.image(appIcon()).size(56, 56);
        ui.text("Tessra Drop").fontSize(20).weight(kit::Weight::Semibold);
        const char* state = waiting ? "等待网页授权" : "登录";
        caption(ui, state, p).label(state).centerX();
        ui.box().height(8);
        if (waiting) {
            ui.spinner();
            caption(ui, "网页授权完成后将自动登录", p).centerX();
        }
        if (glassButton(ui, waiting ? "重新授权" : "网页授权登录", "external-link-line", !waiting, d.busy, 36, p))
            d.startLogin();
        if (d.busy) ui.spinner();
    });
}

}  // namespace ui
