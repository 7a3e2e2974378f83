// Frames paint only what changed: after each change the image is the one a full paint of the same
// screen gives, and a frame where little moves paints little.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kit/harness.h"

namespace {

using namespace kit;

// The fields are the state that the tests change between frames, and view reads them anew each
// time it builds the screen. Each element is there for a way in which damage can reach further
// than the element that changed.
struct Screen {
    Color under = Color::rgba(40, 120, 220);
    std::string title = "原型";
    std::string note = "一段会换行的说明文字，比它的盒子高";
    float shift = 0, fade = 1, halo = 0;
    bool on = false, extra = true, busy = true;

    void view(Ui& ui) {
        ui.column().fill().padding(8).gap(6)([&] {
            ui.row().fillWidth().gap(8).centerY()([&] {
                ui.text(title).weight(Weight::Semibold).grow(1);
                if (busy) ui.spinner();
                ui.toggle(on);
                ui.button("打开").focusable();
            });
            // The glass spans x 5 to 155 and the coloured box x 0 to 90, so they overlap. A new
            // colour in the box also changes the look of the glass, although no property of the
            // glass has changed.
            ui.box().width(160).height(60)([&] {
                ui.box().size(90, 60).background(under);
                ui.column().size(150, 40).translate(5, 10).radius(10).glass(
                    {.style = GlassStyle::Clear, .tint = Color::rgba(0, 0, 0, 10), .interactive = true});
            });
            // The shadow reaches beyond the box, so moving it has to repaint the old and new
            // places including that margin.
            ui.box().size(60, 24).translate(shift, 0).radius(6).background(ui.theme().surface).shadow(
                {.x = 0, .y = 2, .blur = 6, .spread = 0, .color = Color::rgba(0, 0, 0, 60)});
            ui.text(note).width(90).height(14).opacity(fade);  // wraps past the bottom of its box
            if (extra) ui.box().size(40, 10).background(ui.theme().accent);
            if (halo > 0)
                ui.box().size(20, 20).draw(  // a ring drawn up to 12 px around the box
                    [r = halo](Painter& g, Rect box) {
                        g.strokeRect({box.x - r, box.y - r, box.w + 2 * r, box.h + 2 * r}, 2, Color::rgba(200, 0, 0));
                    },
                    12);
            ui.vscroll().fillWidth().height(50)([&] {
                ui.column().fillWidth()([&] {
                    for (int i = 0; i < 8; ++i) ui.key(i).text("第 " + std::to_string(i + 1) + " 行");
                });
            });
        });
    }
};

// The image after a frame, and the image the same frame gives when everything is painted again.
void expectSameAsFullPaint(Harness& h, const std::string& step) {
    // A deep copy is needed because the next frame repaints the harness image. Time is not
    // advanced between the two images, so the spinner has no reason to turn, and a tolerance of 0
    // can be demanded.
    const QImage incremental = h.image().copy();
    h.scene().invalidate();
    h.frame();
    EXPECT_TRUE(imagesMatch(h.image(), incremental, 0)) << step;
}

// Adds up the rectangles one by one, so any overlap between them would count twice.
int damagedArea(const Scene& s) {
    int area = 0;
    for (const QRect& r : s.damage()) area += r.width() * r.height();
    return area;
}

TEST(Damage, EachChangeLooksAsAFullPaint) {
    Screen s;
    // At scale 1.5 some logical edges fall between device pixels, such as 5 × 1.5 = 7.5, so a
    // repaint that rounds its area inwards would leave stale edge pixels.
    Harness h([&](Ui& ui) { s.view(ui); }, {.size = {240, 300}, .scale = 1.5f});
    // The steps build on each other and their order matters: the halo must exist before it grows,
    // and the element must go before it can come back.
    const std::vector<std::pair<std::string, std::function<void()>>> steps = {
        {"the spinner turns", [&] { h.advance(1.0 / 60); }},
        {"a text changes", [&] { s.title = "原型二号"; h.frame(); }},
        {"the backdrop of the glass changes", [&] { s.under = Color::rgba(230, 60, 40); h.frame(); }},
        {"the glass is hovered", [&] { h.move({60, 55}); }},
        {"the pointer leaves it", [&] { h.move({230, 290}); }},
        {"a shadowed box moves", [&] { s.shift = 30; h.frame(); }},
        {"overflowing text changes", [&] { s.note = "另一段也会换行的更长的说明文字"; h.frame(); }},
        {"its opacity changes", [&] { s.fade = 0.5f; h.frame(); }},
        {"a halo is drawn around a box", [&] { s.halo = 6; h.frame(); }},
        {"it grows", [&] { s.halo = 12; h.frame(); }},
        {"it goes with its box", [&] { s.halo = 0; h.frame(); }},
        {"an element goes", [&] { s.extra = false; h.frame(); }},
        {"it comes back", [&] { s.extra = true; h.frame(); }},
        {"the switch starts to move", [&] { s.on = true; h.frame(); h.advance(1.0 / 60); }},
        {"the switch settles", [&] { h.advance(1); }},
        {"the list scrolls", [&] { h.wheel({100, 270}, 0, 30); }},
        {"the focus ring shows", [&] { h.key(Key::Tab); }},
        {"the spinner goes", [&] { s.busy = false; h.frame(); }},
        {"the theme turns dark", [&] { h.setDark(true); }},
    };
    // A full repaint ends each step, so an error in one step cannot carry over into the image of
    // the next.
    for (const auto& [step, run] : steps) {
        run();
        expectSameAsFullPaint(h, step);
    }
}

TEST(Damage, FramesPaintOnlyWhatMoved) {
    Screen s;
    Harness h([&](Ui& ui) { s.view(ui); }, {.size = {240, 300}, .scale = 2});
    // Damage is measured in logical pixels: at scale 2 the device image has 480 × 600 pixels, but
    // a full repaint is expected to report 240 × 300.
    const int surface = 240 * 300;
    // The spinner is on screen, but without advance() it stays where it was, so this frame has
    // nothing to paint.
    h.frame();
    EXPECT_TRUE(h.scene().damage().empty()) << "nothing changed, nothing painted";
    h.advance(1.0 / 60);
    EXPECT_GT(damagedArea(h.scene()), 0);
    EXPECT_LT(damagedArea(h.scene()), 30 * 30) << "a spinner frame paints the spinner";
    s.under = Color::rgba(230, 60, 40);
    h.frame();
    // The limit is 72000 / 4 = 18000, while the container of the glass and its backdrop covers 160
    // × 60 = 9600, which leaves room for margins.
    EXPECT_LT(damagedArea(h.scene()), surface / 4) << "the glass and what lies beneath it";
    h.setDark(true);
    EXPECT_EQ(damagedArea(h.scene()), surface) << "a theme change paints everything";
}

}  // namespace
