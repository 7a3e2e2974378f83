// Cards of content: text, pictures and custom drawing.
#include <cmath>
#include <numbers>

#include "gallery.h"

namespace gallery {

// Shows how text wraps, elides and takes weight, colour and size. Chinese and Latin are mixed in
// the samples, so that a change to fonts or line breaking can be seen for both scripts.
void textCard(Ui& ui) {
    const kit::Theme& t = ui.theme();
    card(ui, "TEXT · 文字", [&] {
        ui.text(
              "你好，世界！Text wraps at word boundaries; 中文可以在任意字符之间换行，"
              "mixed with Latin words such as Axure prototype.")
            .fillWidth();
        ui.row().fillWidth().gap(8).centerY()([&] {
            ui.text("singleLine").fontSize(11).color(t.mutedText).singleLine();
            // The fixed width is what forces the elision: the sentence inside is longer than 230
            // px allows and is held to the box by fillWidth. In a wider box it might fit and show
            // nothing.
            ui.box().width(230).padding(2, 6).background(t.surfaceHover).radius(4)([&] {
                ui.text("一行文字过长时在末尾省略 — a single line elides at the end").singleLine().fillWidth();
            });
        });
        ui.row().fillWidth().gap(12).centerY()([&] {
            ui.text("400 上传").singleLine();
            ui.text("500 上传").weight(kit::Weight::Medium).singleLine();
            ui.text("600 上传").weight(kit::Weight::Semibold).singleLine();
            ui.text("700 上传").weight(kit::Weight::Bold).singleLine();
            ui.text("accent").color(t.accent).singleLine();
            // A fixed colour, unlike its neighbours, which take theirs from the theme.
            ui.text("red").color(kit::hex("#e5484d")).singleLine();
            ui.text("bg").color(t.accentText).background(t.accent).padding(0, 5).radius(4).singleLine();
        });
        ui.row().fillWidth().gap(14)([&] {
            for (int px : {10, 12, 14, 17, 20, 24}) {
                // The columns come from the same line of code, so the size serves as their key;
                // the sizes in the list must therefore stay distinct.
                ui.key(px).column().gap(1).centerX()([&] {
                    // The box has the same height for the sizes from 10 to 24, so the captions
                    // below line up across the row.
                    ui.box().height(30).centerY()(
                        [&] { ui.text("Aa 字").fontSize(static_cast<float>(px)).singleLine(); });
                    ui.text(std::to_string(px) + " px").fontSize(10).color(t.mutedText).singleLine();
                });
            }
        });
    });
}

// Shows icons, images, avatars and spinners. The captions are typed apart from the values they
// describe, so "24" and fontSize(24) must be changed together.
void mediaCard(Ui& ui, const Assets& a) {
    const kit::Theme& t = ui.theme();
    card(ui, "ICONS · IMAGES · AVATARS · SPINNERS", [&] {
        ui.row().fillWidth().gap(12).centerY()([&] {
            sample(ui, "13", [&] { ui.icon(a.upload).label("Upload"); });
            sample(ui, "20", [&] { ui.icon(a.upload).fontSize(20).color(t.accent).label("Upload"); });
            sample(ui, "24", [&] { ui.icon(a.link).fontSize(24).color(kit::hex("#e5484d")).label("Link"); });
            sample(ui, "inherits", [&] {
                // The colour is set on the row and on neither child, since the sample is about
                // inheriting it; a colour on the icon or the text would defeat it.
                ui.row().gap(4).centerY().color(t.mutedText)([&] {
                    ui.icon(a.folder).label("Folder");
                    ui.text("继承颜色").fontSize(12).singleLine();
                });
            });
            sample(ui, "svg", [&] { ui.image(a.scene).label("Landscape"); });
            // Just one side is given here and in the next sample. The bitmap is 128 × 80, so in
            // proportion a width of 64 goes with a height of 40, and a height of 24 with a width
            // of 38.4.
            sample(ui, "png r8", [&] { ui.image(a.bitmap).width(64).radius(8).label("Bitmap"); });
            sample(ui, "h 24", [&] { ui.image(a.bitmap).height(24).label("Small bitmap"); });
        });
        ui.row().fillWidth().gap(12).centerY()([&] {
            // The names differ in form on purpose: two Latin words, Chinese with and without a
            // space, lower case, a single character and a single word.
            ui.avatar("Ada Lovelace");
            ui.avatar("张伟");
            ui.avatar("李 小龙").size(32);
            ui.avatar("grace hopper").size(32);
            ui.avatar("王");
            ui.avatar("Linus").size(40);
            // An empty box that takes up the spare width and pushes the spinners to the end of the
            // row.
            ui.box().grow(1);
            ui.spinner();
            ui.spinner().fontSize(22).color(t.accent);
            ui.spinner().disabled();
        });
    });
}

// Draws in three boxes through callbacks. They capture the theme by value, so painting does not
// depend on the reference t still being valid, and they derive their coordinates from r, so the
// drawing follows the box wherever layout puts it.
void drawCard(Ui& ui) {
    const kit::Theme& t = ui.theme();
    card(ui, "DRAW CALLBACK", [&] {
        ui.row().fillWidth().gap(10).centerY()([&] {
            // Rounded rectangles, strokes and a line chart.
            ui.box().grow(1).height(64).draw([t](kit::Painter& p, kit::Rect r) {
                p.fillRect({r.x, r.y, r.w, r.h}, t.background, {8, 8, 8, 8});
                p.strokeRect(r, 1, t.border, {8, 8, 8, 8});
                p.fillRect({r.x + 8, r.y + 8, 26, 14}, t.accent, {4, 4, 4, 4});
                p.strokeRect({r.x + 40, r.y + 8, 26, 14}, 2, t.accent, {7, 7, 7, 7});
                p.line({r.x + 8, r.y + 30}, {r.x + r.w - 8, r.y + 30}, 1, t.border);
                kit::Path chart;
                const float pts[] = {0.8f, 0.5f, 0.65f, 0.2f, 0.4f, 0.1f, 0.3f};
                for (int i = 0; i < 7; ++i) {
                    // Seven points have six gaps, so dividing by 6 puts the first at r.x + 8 and
                    // the last at r.x + r.w - 8. y grows downwards: 0.1 lands at r.y + 36.4, the
                    // peak, and 0.8 at r.y + 53.2, the lowest point. Another number of points
                    // means changing both the 7 and the 6.
                    const kit::Point pt{r.x + 8 + (r.w - 16) * static_cast<float>(i) / 6, r.y + 34 + 24 * pts[i]};
                    i == 0 ? chart.moveTo(pt) : chart.lineTo(pt);
                }
                p.strokePath(chart, 2, kit::hex("#30a46c"));
            });
            // Filled paths: a triangle and a star.
            ui.box().size(64).draw([t](kit::Painter& p, kit::Rect r) {
                kit::Path star;
                const kit::Point c = r.center();
                for (int i = 0; i < 10; ++i) {
                    // Ten corners, 36 degrees apart, starting at -90 degrees, which is straight
                    // up. Even ones lie at radius 28 and odd ones at 12: i = 0 is the top tip at
                    // c.y - 28, and i = 5 the notch at c.y + 12.
                    const float a =
                        -std::numbers::pi_v<float> / 2 + static_cast<float>(i) * std::numbers::pi_v<float> / 5;
                    const float rad = i % 2 ? 12.f : 28.f;
                    const kit::Point pt{c.x + rad * std::cos(a), c.y + rad * std::sin(a)};
                    i == 0 ? star.moveTo(pt) : star.lineTo(pt);
                }
                // Joins the tenth corner to the first; without it the outline would lack that
                // edge.
                star.close();
                p.fillPath(star, kit::hex("#ffb224"));
                p.strokePath(star, 1.5f, t.text);
            });
            // Circles: a progress ring, as screens draw one.
            ui.box().size(64).draw([t](kit::Painter& p, kit::Rect r) {
                constexpr float pi = std::numbers::pi_v<float>;
                const kit::Point c = r.center();
                // For the 64 px box this is 27. A stroke 6 wide centred there reaches 30, which
                // stays inside the half width of 32.
                const float rad = r.w / 2 - 5;
                // The full track goes first, so that the arc is painted over it.
                p.strokeCircle(c, rad, 6, t.border);
                kit::Path arc;
                for (int i = 0; i <= 48; ++i) {
                    // 0.68 is the progress shown: the arc runs clockwise from the top through
                    // 244.8 degrees. Its 49 points make 48 straight pieces of 5.1 degrees, short
                    // enough to look round.
                    const float a = -pi / 2 + 2 * pi * 0.68f * static_cast<float>(i) / 48;
                    const kit::Point pt{c.x + rad * std::cos(a), c.y + rad * std::sin(a)};
                    i == 0 ? arc.moveTo(pt) : arc.lineTo(pt);
                }
                p.strokePath(arc, 6, t.accent);
                p.fillCircle(c, 4, t.accent);
            });
        });
    });
}

}  // namespace gallery
