// Cards of surfaces: glass, borders, radii, shadows and transforms.
#include <algorithm>

#include "gallery.h"

namespace gallery {

// Shows a row of shadows on small boxes, then two glass panels over a painted backdrop. In
// captions such as "0 4 12" the last two numbers are the shadow's y offset and blur, and they have
// to be kept in step with the values by hand.
void glassCard(Ui& ui) {
    const kit::Theme& t = ui.theme();
    const Color accent = t.accent, green = kit::hex("#30a46c"), orange = kit::hex("#f76b15"),
                pink = kit::hex("#d6409f");
    // Black shadows need more weight to show on a dark surface.
    const auto shade = [dark = t.dark](int alpha) {
        // In the dark theme 40 becomes 100 and 90 becomes 225. The sum is done in whole numbers,
        // and from 103 upwards it would pass 255, so it is capped there.
        return rgba(0, 0, 0, dark ? std::min(255, alpha * 5 / 2) : alpha);
    };
    card(ui, "SHADOW · GLASS", [&] {
        ui.row().fillWidth().gap(14).padding(2, 4, 6, 4).centerY()([&] {
            sample(ui, "0 1 3", [&] {
                ui.box().size(48, 30).background(t.surface).radius(6).shadow({.y = 1, .blur = 3, .color = shade(40)});
            });
            sample(ui, "0 4 12", [&] {
                ui.box().size(48, 30).background(t.surface).radius(6).shadow({.y = 4, .blur = 12, .color = shade(60)});
            });
            sample(ui, "0 8 24", [&] {
                ui.box().size(48, 30).background(t.surface).radius(10).shadow({.y = 8, .blur = 24, .color = shade(80)});
            });
            sample(ui, "spread 2", [&] {
                // This shadow is tinted with the accent at a fixed alpha of 110, so it does not
                // get the stronger dark-theme weight that shade gives the black ones.
                ui.box().size(48, 30).background(accent).radius(15).shadow(
                    {.y = 3, .blur = 10, .spread = 2, .color = accent.withAlpha(110)});
            });
            sample(ui, "translucent", [&] {
                ui.box()
                    .size(48, 30)
                    .background(accent.withAlpha(60))
                    .radius(6)
                    .shadow({.x = 3, .y = 3, .blur = 6, .color = shade(90)});
            });
        });
        // Glass samples what is already painted beneath it, so it sits over a busy backdrop.
        ui.box().fillWidth().height(88)([&] {
            // Draw callbacks are not clipped to their element, so everything stays inside r.
            ui.box().fill().draw([accent, green, orange, pink](kit::Painter& p, kit::Rect r) {
                // Painted first, as the later shapes go on top of it.
                p.fillRect(r, kit::hex("#1d2230"), {8, 8, 8, 8});
                p.fillCircle({r.x + 50, r.y + 40}, 30, accent);
                // Placed from the bottom edge: a centre 30 up with a radius of 26 leaves 4 free
                // below the circle.
                p.fillCircle({r.x + r.w * 0.42f, r.y + r.h - 30}, 26, pink);
                p.fillCircle({r.x + r.w - 56, r.y + 32}, 26, orange);
                // It starts at 60% of the width and is 70 wide, so it stays inside r only while
                // r.w is at least 175. Its lower edge is at 78 of the 88 height.
                p.fillRect({r.x + r.w * 0.6f, r.y + 50, 70, 28}, green, {6, 6, 6, 6});
                for (int i = 0; i < 12; ++i) {
                    // Twelve lines make eleven steps, hence the 11. x runs from 8 to r.w - 28
                    // within r, and the slant of 20 ends the last line at r.w - 8, matching the
                    // margin of 8 on the left.
                    const float x = r.x + 8 + static_cast<float>(i) * (r.w - 36) / 11;
                    p.line({x, r.y + 6}, {x + 20, r.y + r.h - 6}, 2, rgba(255, 255, 255, 120));
                }
            });
            // This row has to come after the drawing box, or the glass would have no backdrop to
            // sample.
            ui.row().fill().padding(14).gap(12)([&] {
                ui.column()
                    .grow(1)
                    .fillHeight()
                    .center()
                    .radius(12)
                    .glass({.style = kit::GlassStyle::Regular, .tint = accent.withAlpha(40)})
                    .border(0.5f, rgba(255, 255, 255, 60))
                    .shadow({.y = 4, .blur = 12, .color = shade(60)})(
                        [&] { ui.text("Regular · 毛玻璃").weight(kit::Weight::Semibold).singleLine(); });
                ui.column()
                    .grow(1)
                    .fillHeight()
                    .center()
                    .radius(12)
                    .glass({.style = kit::GlassStyle::Clear, .tint = rgba(255, 255, 255, 30), .interactive = true})
                    .border(0.5f, rgba(255, 255, 255, 80))([&] {
                        // The text is set to white instead of following the theme, as the
                        // backdrop's dark base is the same in both themes.
                        ui.text("Clear · 透明").weight(kit::Weight::Semibold).color(rgba(255, 255, 255)).singleLine();
                    });
            });
        });
    });
}

// Shows borders in the first row, corner radii in the second, and opacity and transforms in the
// third. The captions are plain text that restates the values, except for the opacity ones, which
// are made from the number.
void bordersCard(Ui& ui) {
    const kit::Theme& t = ui.theme();
    const Color accent = t.accent, green = kit::hex("#30a46c"), orange = kit::hex("#f76b15"),
                pink = kit::hex("#d6409f");
    card(ui, "BORDER · RADIUS · OPACITY · TRANSFORM", [&] {
        ui.row().fillWidth().gap(10).centerY()([&] {
            sample(ui, "border 1", [&] { ui.box().size(44, 28).border(1, t.border).background(t.background); });
            sample(ui, "2 r8", [&] { ui.box().size(44, 28).border(2, accent).radius(8); });
            sample(ui, "top", [&] { ui.box().size(44, 28).background(t.background).borderTop(3, accent); });
            sample(ui, "right", [&] { ui.box().size(44, 28).background(t.background).borderRight(3, green); });
            sample(ui, "bottom", [&] { ui.box().size(44, 28).background(t.background).borderBottom(3, orange); });
            sample(ui, "left r6",
                   [&] { ui.box().size(44, 28).background(t.background).borderLeft(3, pink).radius(6); });
            // The widths grow from 1 to 4 clockwise from the top, each side in its own colour, so
            // sides that were mixed up would show.
            sample(ui, "4 sides", [&] {
                ui.box().size(44, 28).borderTop(1, accent).borderRight(2, green).borderBottom(3, orange).borderLeft(
                    4, pink);
            });
        });
        ui.row().fillWidth().gap(10).centerY()([&] {
            sample(ui, "r 4", [&] { ui.box().size(40, 26).background(accent).radius(4); });
            // 13 is half the height of 26, so the short ends become half circles; the same radius
            // on the 26 square beside it gives a full circle.
            sample(ui, "r 13", [&] { ui.box().size(52, 26).background(green).radius(13); });
            sample(ui, "circle", [&] { ui.box().size(26).background(orange).radius(13); });
            sample(ui, "12,0,12,0", [&] { ui.box().size(40, 26).background(pink).radius(12, 0, 12, 0); });
            sample(ui, "0.5 r6", [&] { ui.box().size(40, 26).border(0.5f, t.text).radius(6); });
        });
        ui.row().fillWidth().gap(10).centerY()([&] {
            for (float o : {1.f, 0.6f, 0.3f}) {
                // std::to_string writes six decimals, so "0.600000" is cut to "0.6".
                sample(ui, "opacity " + std::to_string(o).substr(0, 3), [&] {
                    // The keys come out as 10, 6 and 3. The cast drops the fraction, so opacities
                    // such as 0.32 and 0.35 would share a key.
                    ui.key(static_cast<int>(o * 10)).box().size(30, 24).background(accent).radius(6).opacity(o);
                });
            }
            sample(ui, "group .5", [&] {
                // The opacity is set on the row, so the dot and the text fade together without
                // settings of their own.
                ui.row().gap(4).centerY().opacity(0.5f)([&] {
                    ui.box().size(12).background(pink).radius(6);
                    ui.text("文字").fontSize(12).singleLine();
                });
            });
            // Scaled by 0.8, the 40 by 24 block is drawn 32 by 19.2; the next one, at 1.2, is
            // drawn 48 by 28.8.
            sample(ui, "scale .8", [&] { block(ui, green, "0.8").size(40, 24).scale(0.8f); });
            sample(ui, "scale 1.2", [&] { block(ui, orange, "1.2").size(40, 24).scale(1.2f); });
            // y grows downwards, so -6 moves the block up, as its arrow says.
            sample(ui, "move 0,-6", [&] { block(ui, pink, "↑").size(40, 24).translate(0, -6); });
        });
    });
}

}  // namespace gallery
