#pragma once
// What the gallery's files share: its assets, the state its controls change, the building blocks of a
// card and the cards themselves.
#include <string>
#include <string_view>
#include <utility>

#include "kit/app.h"
#include "kit/assets.h"
#include "kit/color.h"
#include "kit/ui.h"

namespace gallery {

using kit::Color;
using kit::El;
using kit::Ui;

struct Assets {
    kit::Image upload, folder, link, scene, bitmap;
};
// Decodes the gallery's icons and pictures; needs the application (the bitmap is painted with Qt).
Assets loadAssets();

struct State {
    bool dark = false;
    bool autoOpen = true, notify = false, lockedOn = true;
    bool remember = true, hidden = false, lockedBox = false;
    int clicks = 0;
    std::string lastMenu = "—";
    std::string lastPopup = "—";
    kit::Popup popup;
};

inline Color rgba(int r, int g, int b, int a = 255) {
    return Color::rgba(r, g, b, a);
}

// A card: a small heading over a framed column of samples.
template <class F>
void card(Ui& ui, std::string_view title, F&& body) {
    const kit::Theme& t = ui.theme();
    ui.column().fillWidth().gap(4)([&] {
        ui.text(title).fontSize(11).weight(kit::Weight::Semibold).color(t.mutedText).singleLine();
        ui.column()
            .fillWidth()
            .padding(10)
            .gap(8)
            .background(t.surface)
            .border(1, t.border)
            .radius(8)(std::forward<F>(body));
    });
}

// A sample with a caption under it.
template <class F>
void sample(Ui& ui, std::string_view caption, F&& body) {
    ui.column().gap(3).centerX()([&] {
        std::forward<F>(body)();
        ui.text(caption).fontSize(10).color(ui.theme().mutedText).singleLine();
    });
}

// A coloured block used by the layout samples.
El block(Ui& ui, Color c, std::string_view text = {});

void textCard(Ui& ui);
void glassCard(Ui& ui);
void popupView(Ui& ui, State& st);
void controlsCard(Ui& ui, State& st, const Assets& a);
void bordersCard(Ui& ui);
void mediaCard(Ui& ui, const Assets& a);
void drawCard(Ui& ui);
void layoutCard(Ui& ui);
void scrollCard(Ui& ui);

}  // namespace gallery
