/*
 * Draws an update dialog and keeps at most one open in a popup. `dialogView` builds the content
 * each frame and reports when it should close; the popup callback made in `show` turns that report
 * into a posted close. `shown_` identifies the latest dialog, so a late close meant for a replaced
 * one does nothing.
 */
#include "update/dialogs.h"

#include "kit/window.h"

namespace update {

bool dialogView(kit::Ui& ui, const Dialog& dialog) {
    const kit::Theme& t = ui.theme();
    bool closed = false;
    ui.column().fill().padding(18).gap(10).background(t.background).label(dialog.title)([&] {
        ui.text(dialog.title).fontSize(15).weight(kit::Weight::Semibold).color(t.text);
        ui.text(dialog.message).fontSize(13).color(t.text).wrap().fillWidth();
        if (!dialog.notes.empty()) {
            ui.vscroll().fillWidth().height(96).padding(8).radius(6).background(t.surface)(
                [&] { ui.text(dialog.notes).fontSize(12).color(t.mutedText).wrap().fillWidth(); });
        }
        ui.row().fillWidth().gap(8).padding(6, 0, 0, 0)([&] {
            // The empty growing box pushes the buttons to the right.
            ui.box().grow(1);
            for (const Dialog::Button& b : dialog.buttons) {
                kit::El button = ui.button(b.text).label(b.text);
                // The first button gets the accent; comparing addresses works because `b` refers
                // into `dialog.buttons`.
                if (&b == &dialog.buttons.front()) button.radius(6).background(t.accent).color(kit::Color::rgba(255, 255, 255, 255));
                if (button.clicked()) {
                    if (b.action) b.action();
                    closed = true;
                }
            }
        });
    });
    // Escape closes the dialog without running an action.
    if (ui.escape()) closed = true;
    return closed;
}

void DialogHost::show(Dialog dialog) {
    kit::Window* owner = owner_();
    if (!owner) return;
    popup_.close();
    shown_ = std::make_shared<Dialog>(std::move(dialog));
    constexpr float width = 340;
    const kit::Point origin = owner->screenOrigin();
    const kit::Size size = owner->size();
    kit::PopupOptions o;
    // Centred across and a quarter of the way down: a 1000 by 800 window at the origin gives x 330
    // and y 200.
    o.anchor = {origin.x + (size.w - width) / 2, origin.y + size.h / 4, width, 0};
    o.gap = 0;
    o.width = width;
    o.cornerRadius = 10;
    popup_ = app_.openPopup(*owner, o, [this, shown = shown_](kit::Ui& ui) {
        if (dialogView(ui, *shown)) app_.post([this, shown] {
                if (shown_ == shown) popup_.close();
            });
    });
}

}  // namespace update
