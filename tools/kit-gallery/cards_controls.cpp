// Cards of controls: buttons, toggles, checkboxes, menus and a popup.
#include "gallery.h"

namespace gallery {

// Builds the content of the popup that controlsCard opens. A click stores the option's text before
// it closes the popup, and the status line at the foot of that card reads the text from the shared
// State.
void popupView(Ui& ui, State& st) {
    const kit::Theme& t = ui.theme();
    ui.column().fill().padding(6).gap(2)([&] {
        ui.text("Popup · 弹出层").fontSize(11).color(t.mutedText).weight(kit::Weight::Semibold).padding(2, 8);
        int i = 0;
        for (std::string_view option : {"上传原型", "选择文件夹", "Copy link"}) {
            // The row gets its children last, because its own hovered state first decides whether
            // it has a background.
            auto row = ui.key(i).pressable().fillWidth().height(28).padding(0, 8).centerY().radius(6);
            if (row.hovered()) row.background(t.surfaceHover);
            row([&] { ui.text(option).singleLine(); });
            if (row.clicked()) {
                // The option is a view of a literal; State keeps a copy of its own.
                st.lastPopup = std::string(option);
                st.popup.close();
            }
            ++i;
        }
    });
}

void controlsCard(Ui& ui, State& st, const Assets& a) {
    const kit::Theme& t = ui.theme();
    card(ui, "CONTROLS · 控件", [&] {
        ui.row().fillWidth().gap(8).centerY()([&] {
            // This button and the primary one add to the same counter, so one click on each takes
            // it from 0 to 2.
            if (ui.button("Button").tooltip("A plain button").clicked()) ++st.clicks;
            auto primary =
                ui.button("上传原型").label("Upload").color(t.accentText).radius(t.radius).border(1, t.accent);
            // Pressed is tested before hovered, so a button that is both gets accentPressed.
            primary.background(primary.pressed() ? t.accentPressed : primary.hovered() ? t.accentHover : t.accent);
            if (primary.clicked()) ++st.clicks;
            ui.button("Disabled").disabled().tooltip("Disabled: shows why");
            ui.button("More ▾").label("More actions").menu([&](kit::Menu& m) {
                if (m.item("复制链接")) st.lastMenu = "复制链接";
                if (m.item("Open in browser")) st.lastMenu = "Open in browser";
                m.separator();
                if (m.item("Checked item", true, true)) st.lastMenu = "Checked item";
                // The result is dropped, so this item cannot change st.lastMenu.
                m.item("Disabled item", false);
            });
            auto pop = ui.button("Popup…").label("Open popup");
            // While st.popup is set, a further click opens nothing and leaves the handle that
            // popupView closes in place.
            if (pop.clicked() && !st.popup) {
                // The callback holds st by reference, so the State must live as long as the popup
                // can still draw.
                st.popup = ui.app().openPopup(ui.window(), {.anchor = pop.screenBounds(), .width = 200},
                                              [&st](Ui& pu) { popupView(pu, st); });
            }
        });
        ui.row().fillWidth().gap(14).centerY()([&] {
            ui.toggle(st.autoOpen).label("Open after publishing");
            ui.toggle(st.notify).label("Notify");
            ui.toggle(st.lockedOn).label("Locked").disabled().tooltip("Disabled toggle");
            ui.checkbox(st.remember, "记住我");
            ui.checkbox(st.hidden, "Hidden");
            ui.checkbox(st.lockedBox, "Off").disabled();
        });
        ui.row().fillWidth().gap(8).centerY()([&] {
            for (int i = 0; i < 2; ++i) {
                // The same row is built twice: i = 0 enabled, i = 1 disabled.
                const bool off = i == 1;
                auto p = ui.key(i).pressable().grow(1).padding(5, 8).gap(8).centerY().radius(6).disabled(off);
                p.label(off ? "Choose folder (disabled)" : "Choose folder");
                if (p.hovered()) p.background(t.surfaceHover);
                p.border(1, t.border);
                p([&] {
                    ui.icon(a.folder).color(off ? t.mutedText : t.accent);
                    ui.text(off ? "选择文件夹 (disabled)" : "选择文件夹 · hover me").singleLine().shrink(1);
                });
            }
        });
        // Built last, so a click or menu choice handled above in this pass already shows here.
        ui.text("clicks " + std::to_string(st.clicks) + " · menu: " + st.lastMenu + " · popup: " + st.lastPopup +
                " · notify " + (st.notify ? "on" : "off"))
            .fontSize(11)
            .color(t.mutedText)
            .singleLine()
            .fillWidth();
    });
}

}  // namespace gallery
