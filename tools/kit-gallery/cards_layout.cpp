// Cards of layout: rows, columns, alignment, growth and scrolling.
#include "gallery.h"

namespace gallery {

// A coloured block used by the layout samples.
El block(Ui& ui, Color c, std::string_view text) {
    // The minimum height of 22 gives a block without text some height; the caller sets the width,
    // or lets the row do it.
    El b = ui.box().background(c).radius(4).center().minHeight(22);
    b([&] {
        // An empty text, the default in gallery.h, adds no child and leaves a plain box.
        if (!text.empty())
            ui.text(text).fontSize(10).color(rgba(255, 255, 255)).weight(kit::Weight::Medium).singleLine();
    });
    // Callers go on chaining width, grow or scale on this handle after the children are set.
    return b;
}

// Each row pairs a caption with a sample of one layout rule. The labels repeat the arguments as
// plain text, so a changed number has to be changed in its label too.
void layoutCard(Ui& ui) {
    const kit::Theme& t = ui.theme();
    const Color accent = t.accent, green = kit::hex("#30a46c"), orange = kit::hex("#f76b15"),
                pink = kit::hex("#d6409f"), violet = kit::hex("#7560f5");
    // The card itself is painted with t.surface; this other colour shows how far a sample's row
    // reaches.
    const Color well = t.background;
    card(ui, "LAYOUT", [&] {
        auto caption = [&](std::string_view s) {
            // A fixed width of 62 that does not shrink lines the samples up: with the gap of 6
            // that each row uses, they start 68 from the row's left edge.
            ui.text(s).fontSize(10).color(t.mutedText).width(62).shrink(0).singleLine();
        };
        ui.row().fillWidth().gap(6).centerY()([&] {
            caption("grow");
            ui.row().grow(1).gap(4).padding(3).background(well).radius(6)([&] {
                block(ui, accent, "40").width(40);
                // The width left after the fixed block and the gaps is shared 1:2 with the next
                // block, so 90 spare would give 30 here and 60 there.
                block(ui, green, "grow 1").grow(1);
                block(ui, orange, "grow 2").grow(2);
            });
        });
        ui.row().fillWidth().gap(6).centerY()([&] {
            caption("fill");
            ui.row().grow(1).gap(4).padding(3).background(well).radius(6)([&] {
                block(ui, violet, "fill").fill();
                block(ui, pink, "fillWidth").fillWidth();
                block(ui, accent, "fit");
            });
        });
        ui.row().fillWidth().gap(6).centerY()([&] {
            caption("shrink 1:3");
            // The fixed width forces the blocks to shrink. 240 less 6 of padding and a gap of 4
            // leaves 230 for blocks that ask for 300, and the missing 70 splits 1:3 into 17.5 and
            // 52.5.
            ui.row().width(240).gap(4).padding(3).background(well).radius(6)([&] {
                block(ui, green, "150 shrink 1").width(150).shrink(1);
                block(ui, orange, "150 shrink 3").width(150).shrink(3);
            });
        });
        ui.row().fillWidth().gap(6).centerY()([&] {
            caption("size/min");
            ui.row().gap(6).centerY()([&] {
                block(ui, accent).size(22);
                block(ui, green, "minW 70").minWidth(70);
                block(ui, orange, "minH 36").minHeight(36);
                // block sets a minimum height of 22, which would hold this one above 14 unless it
                // is cleared.
                block(ui, pink, "h 14").height(14).minHeight(0);
            });
        });
        ui.row().fillWidth().gap(6).centerY()([&] {
            caption("padding");
            ui.row().gap(6).centerY()([&] {
                // The tinted area around the text is the padding; the text has its own background
                // so that the edge between the two can be seen.
                auto padded = [&](El e, std::string_view s) {
                    e.background(accent.withAlpha(60)).border(1, accent.withAlpha(140)).radius(4)([&] {
                        ui.text(s).fontSize(10).background(t.surface).singleLine();
                    });
                };
                padded(ui.box().padding(4), "4");
                padded(ui.box().padding(2, 12), "2,12");
                padded(ui.box().padding(0, 6, 10), "0,6,10");
                // Four values run top, right, bottom, left, the order titleStrip in main.cpp
                // relies on, so this box has 16 on the right and 4 on the left.
                padded(ui.box().padding(2, 16, 8, 4), "2,16,8,4");
            });
        });
        ui.row().fillWidth().gap(6).centerY()([&] {
            caption("gap 2 / 10");
            // Both rows hold four boxes of 14, so only the gap differs: 56 plus three gaps makes
            // 62 here and 86 in the next row.
            ui.row().gap(2)([&] {
                for (int i = 0; i < 4; ++i) ui.key(i).box().size(14).background(violet).radius(3);
            });
            ui.row().gap(10)([&] {
                for (int i = 0; i < 4; ++i) ui.key(i).box().size(14).background(green).radius(3);
            });
        });
        ui.row().fillWidth().gap(6).centerY()([&] {
            caption("center");
            // The caller passes in the container with its alignment already set, and the well and
            // the dot stay the same. Centred both ways, the dot of 12 sits 25 from the left and 14
            // from the top of the 62 by 40 well.
            auto dotIn = [&](El e) {
                e.size(62, 40).background(well).radius(6)([&] { ui.box().size(12).radius(6).background(pink); });
            };
            sample(ui, "center", [&] { dotIn(ui.box().center()); });
            sample(ui, "centerX", [&] { dotIn(ui.column().centerX()); });
            sample(ui, "centerY", [&] { dotIn(ui.row().centerY()); });
            sample(ui, "neither", [&] { dotIn(ui.row()); });
        });
        // Unlike the rows above, this one has no centerY, as the chips may take several lines
        // beside a one-line caption.
        ui.row().fillWidth().gap(6)([&] {
            caption("wrap");
            // shrink(1) lets the row become narrower than all its chips side by side, which is
            // what makes them wrap.
            ui.row().grow(1).shrink(1).wrap().gap(5)([&] {
                int i = 0;
                for (std::string_view s : {"首页", "Landing", "登录页", "Dashboard", "设置", "Checkout flow",
                                           "帮助中心", "404", "Profile"}) {
                    ui.key(i++)
                        .text(s)
                        .fontSize(11)
                        .singleLine()
                        .padding(2, 8)
                        .radius(9)
                        .background(t.surfaceHover)
                        .border(1, t.border);
                }
            });
        });
    });
}

void scrollCard(Ui& ui) {
    const kit::Theme& t = ui.theme();
    card(ui, "SCROLL AREAS", [&] {
        ui.row().fillWidth().gap(10)([&] {
            // The list has to overflow to scroll: padding leaves 76 of the 84, and 11 gaps of 2
            // leave 54 for twelve lines of 11-point text.
            ui.vscroll().width(150).shrink(0).height(84).padding(4).gap(2).background(t.background).radius(6)([&] {
                for (int i = 1; i <= 12; ++i)
                    ui.key(i)
                        .text("第 " + std::to_string(i) + " 页 · page " + std::to_string(i))
                        .fontSize(11)
                        .singleLine();
            });
            ui.hscroll()
                .grow(1)
                .shrink(1)
                .height(84)
                .padding(6)
                .gap(6)
                .background(t.background)
                .radius(6)
                .centerY()([&] {
                    // Ten cards of 56 with nine gaps of 6 need 614, more than the window's
                    // starting width of 440, so the strip scrolls.
                    for (int i = 1; i <= 10; ++i) {
                        ui.key(i)
                            .column()
                            .size(56, 64)
                            .padding(6)
                            .gap(4)
                            .background(t.surface)
                            .border(1, t.border)
                            .radius(6)
                            .center()([&] {
                                // Dividing by 10.f keeps the fraction, so the blend runs from 0.1
                                // on the first card to 1.0 on the last; dividing by a whole 10
                                // would give 0 for the first nine.
                                ui.box().size(20).radius(10).background(
                                    kit::mix(t.accent, kit::hex("#d6409f"), i / 10.f));
                                ui.text(std::to_string(i)).fontSize(11).singleLine();
                            });
                    }
                });
        });
        ui.text("vscroll · hscroll: the wheel scrolls either; drag the thumb")
            .fontSize(10)
            .color(t.mutedText)
            .singleLine();
    });
}

}  // namespace gallery
