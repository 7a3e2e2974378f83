// kit-gallery: one window that shows every element and modifier of the UI kit, so the kit's look can be
// checked by eye (and screenshotted under Xvfb by scripts/kit_gallery_screenshots.sh).
//
//   kit-gallery [--light | --dark] [--quit-after MS]
//
// --light / --dark install the kit's own light or dark theme; without either the window follows the
// system appearance. --quit-after quits the application MS milliseconds after start.
//
// The gallery is a tool, not a screen of the product: it builds its sample bitmap with Qt directly.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>

#include "kit/app.h"
#include "kit/assets.h"
#include "kit/color.h"
#include "kit/paint.h"
#include "kit/theme.h"
#include "kit/ui.h"
#include "kit/window.h"

namespace {

using kit::Color;
using kit::El;
using kit::Ui;

// ---- assets ----

// 24 × 24 line icons; the kit keeps only their alpha and paints them in the text colour.
constexpr std::string_view uploadSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#000" stroke-width="2"
 stroke-linecap="round" stroke-linejoin="round"><path d="M12 15V4"/><path d="M7 9l5-5 5 5"/>
<path d="M4 15v4a1 1 0 0 0 1 1h14a1 1 0 0 0 1-1v-4"/></svg>)";

constexpr std::string_view folderSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#000" stroke-width="2"
 stroke-linejoin="round"><path d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"/></svg>)";

constexpr std::string_view linkSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#000" stroke-width="2"
 stroke-linecap="round" stroke-linejoin="round"><path d="M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1"/>
<path d="M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1"/></svg>)";

// A colour illustration: drawn as it is, not tinted.
constexpr std::string_view sceneSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 40"><rect width="64" height="40" fill="#bfe3ff"/>
<circle cx="50" cy="11" r="6" fill="#ffb224"/><path d="M0 40L18 18l12 13 9-8 25 17z" fill="#30a46c"/>
<path d="M0 40l18-22 6 7-14 15z" fill="#12a594"/></svg>)";

kit::Image decodeOrEmpty(std::string_view bytes, const char* what) {
    auto img = kit::decodeImage(bytes);
    if (!img) {
        std::fprintf(stderr, "kit-gallery: %s: %s\n", what, img.error().c_str());
        return {};
    }
    return *img;
}

// A small bitmap made in memory and encoded as PNG, so the sample goes through the same decoder as a
// file would. 128 × 80 pixels, shown at 64 × 40 logical px (sharp at a device pixel ratio of 2).
kit::Image makeBitmap() {
    QImage img(128, 80, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, 128, 80);
        g.setColorAt(0, QColor(0x75, 0x60, 0xf5));
        g.setColorAt(1, QColor(0xd6, 0x40, 0x9f));
        p.fillRect(img.rect(), g);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 90));
        p.drawEllipse(QPointF(30, 58), 34, 34);
        p.setBrush(QColor(255, 178, 36));
        p.drawEllipse(QPointF(98, 24), 12, 12);
        p.setPen(QPen(QColor(255, 255, 255, 200), 4));
        for (int x = 8; x < 128; x += 16) p.drawLine(x, 76, x + 8, 68);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return decodeOrEmpty(std::string_view(png.constData(), static_cast<std::size_t>(png.size())), "bitmap");
}

struct Assets {
    kit::Image upload = decodeOrEmpty(uploadSvg, "upload icon");
    kit::Image folder = decodeOrEmpty(folderSvg, "folder icon");
    kit::Image link = decodeOrEmpty(linkSvg, "link icon");
    kit::Image scene = decodeOrEmpty(sceneSvg, "scene image");
    kit::Image bitmap = makeBitmap();
};

// ---- what the gallery's controls change ----

struct State {
    bool dark = false;
    bool autoOpen = true, notify = false, lockedOn = true;
    bool remember = true, hidden = false, lockedBox = false;
    int clicks = 0;
    std::string lastMenu = "—";
    std::string lastPopup = "—";
    kit::Popup popup;
};

Color rgba(int r, int g, int b, int a = 255) {
    return Color::rgba(r, g, b, a);
}

// ---- building blocks ----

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
El block(Ui& ui, Color c, std::string_view text = {}) {
    El b = ui.box().background(c).radius(4).center().minHeight(22);
    b([&] {
        if (!text.empty())
            ui.text(text).fontSize(10).color(rgba(255, 255, 255)).weight(kit::Weight::Medium).singleLine();
    });
    return b;
}

void titleStrip(Ui& ui, State& st, const Assets& a) {
    const kit::Theme& t = ui.theme();
    const kit::TitleBarInsets in = ui.window().titleBarInsets();
    const float h = in.height > 0 ? in.height : 44;
    ui.row()
        .fillWidth()
        .height(h)
        .padding(0, in.right + 8, 0, in.left + 14)
        .gap(8)
        .centerY()
        .borderBottom(1, t.border)
        .dragsWindow()([&] {
            ui.icon(a.upload).fontSize(16).color(t.accent).label("TessraDrop");
            ui.text("Kit gallery · 组件一览").weight(kit::Weight::Semibold).singleLine().grow(1);
            ui.text(st.dark ? "Dark" : "Light").fontSize(11).color(t.mutedText).singleLine();
            ui.toggle(st.dark).label("Dark theme").tooltip("Switch between the light and dark theme");
        });
}

// ---- the cards ----

void textCard(Ui& ui) {
    const kit::Theme& t = ui.theme();
    card(ui, "TEXT · 文字", [&] {
        ui.text(
              "你好，世界！Text wraps at word boundaries; 中文可以在任意字符之间换行，"
              "mixed with Latin words such as Axure prototype.")
            .fillWidth();
        ui.row().fillWidth().gap(8).centerY()([&] {
            ui.text("singleLine").fontSize(11).color(t.mutedText).singleLine();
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
            ui.text("red").color(kit::hex("#e5484d")).singleLine();
            ui.text("bg").color(t.accentText).background(t.accent).padding(0, 5).radius(4).singleLine();
        });
        ui.row().fillWidth().gap(14)([&] {
            for (int px : {10, 12, 14, 17, 20, 24}) {
                ui.key(px).column().gap(1).centerX()([&] {
                    ui.box().height(30).centerY()(
                        [&] { ui.text("Aa 字").fontSize(static_cast<float>(px)).singleLine(); });
                    ui.text(std::to_string(px) + " px").fontSize(10).color(t.mutedText).singleLine();
                });
            }
        });
    });
}

void glassCard(Ui& ui) {
    const kit::Theme& t = ui.theme();
    const Color accent = t.accent, green = kit::hex("#30a46c"), orange = kit::hex("#f76b15"),
                pink = kit::hex("#d6409f");
    // Black shadows need more weight to show on a dark surface.
    const auto shade = [dark = t.dark](int alpha) {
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
                p.fillRect(r, kit::hex("#1d2230"), {8, 8, 8, 8});
                p.fillCircle({r.x + 50, r.y + 40}, 30, accent);
                p.fillCircle({r.x + r.w * 0.42f, r.y + r.h - 30}, 26, pink);
                p.fillCircle({r.x + r.w - 56, r.y + 32}, 26, orange);
                p.fillRect({r.x + r.w * 0.6f, r.y + 50, 70, 28}, green, {6, 6, 6, 6});
                for (int i = 0; i < 12; ++i) {
                    const float x = r.x + 8 + static_cast<float>(i) * (r.w - 36) / 11;
                    p.line({x, r.y + 6}, {x + 20, r.y + r.h - 6}, 2, rgba(255, 255, 255, 120));
                }
            });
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
                        ui.text("Clear · 透明").weight(kit::Weight::Semibold).color(rgba(255, 255, 255)).singleLine();
                    });
            });
        });
    });
}

void popupView(Ui& ui, State& st) {
    const kit::Theme& t = ui.theme();
    ui.column().fill().padding(6).gap(2)([&] {
        ui.text("Popup · 弹出层").fontSize(11).color(t.mutedText).weight(kit::Weight::Semibold).padding(2, 8);
        int i = 0;
        for (std::string_view option : {"上传原型", "选择文件夹", "Copy link"}) {
            auto row = ui.key(i).pressable().fillWidth().height(28).padding(0, 8).centerY().radius(6);
            if (row.hovered()) row.background(t.surfaceHover);
            row([&] { ui.text(option).singleLine(); });
            if (row.clicked()) {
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
            if (ui.button("Button").tooltip("A plain button").clicked()) ++st.clicks;
            auto primary =
                ui.button("上传原型").label("Upload").color(t.accentText).radius(t.radius).border(1, t.accent);
            primary.background(primary.pressed() ? t.accentPressed : primary.hovered() ? t.accentHover : t.accent);
            if (primary.clicked()) ++st.clicks;
            ui.button("Disabled").disabled().tooltip("Disabled: shows why");
            ui.button("More ▾").label("More actions").menu([&](kit::Menu& m) {
                if (m.item("复制链接")) st.lastMenu = "复制链接";
                if (m.item("Open in browser")) st.lastMenu = "Open in browser";
                m.separator();
                if (m.item("Checked item", true, true)) st.lastMenu = "Checked item";
                m.item("Disabled item", false);
            });
            auto pop = ui.button("Popup…").label("Open popup");
            if (pop.clicked() && !st.popup) {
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
        ui.text("clicks " + std::to_string(st.clicks) + " · menu: " + st.lastMenu + " · popup: " + st.lastPopup +
                " · notify " + (st.notify ? "on" : "off"))
            .fontSize(11)
            .color(t.mutedText)
            .singleLine()
            .fillWidth();
    });
}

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
            sample(ui, "4 sides", [&] {
                ui.box().size(44, 28).borderTop(1, accent).borderRight(2, green).borderBottom(3, orange).borderLeft(
                    4, pink);
            });
        });
        ui.row().fillWidth().gap(10).centerY()([&] {
            sample(ui, "r 4", [&] { ui.box().size(40, 26).background(accent).radius(4); });
            sample(ui, "r 13", [&] { ui.box().size(52, 26).background(green).radius(13); });
            sample(ui, "circle", [&] { ui.box().size(26).background(orange).radius(13); });
            sample(ui, "12,0,12,0", [&] { ui.box().size(40, 26).background(pink).radius(12, 0, 12, 0); });
            sample(ui, "0.5 r6", [&] { ui.box().size(40, 26).border(0.5f, t.text).radius(6); });
        });
        ui.row().fillWidth().gap(10).centerY()([&] {
            for (float o : {1.f, 0.6f, 0.3f}) {
                sample(ui, "opacity " + std::to_string(o).substr(0, 3), [&] {
                    ui.key(static_cast<int>(o * 10)).box().size(30, 24).background(accent).radius(6).opacity(o);
                });
            }
            sample(ui, "group .5", [&] {
                ui.row().gap(4).centerY().opacity(0.5f)([&] {
                    ui.box().size(12).background(pink).radius(6);
                    ui.text("文字").fontSize(12).singleLine();
                });
            });
            sample(ui, "scale .8", [&] { block(ui, green, "0.8").size(40, 24).scale(0.8f); });
            sample(ui, "scale 1.2", [&] { block(ui, orange, "1.2").size(40, 24).scale(1.2f); });
            sample(ui, "move 0,-6", [&] { block(ui, pink, "↑").size(40, 24).translate(0, -6); });
        });
    });
}

void mediaCard(Ui& ui, const Assets& a) {
    const kit::Theme& t = ui.theme();
    card(ui, "ICONS · IMAGES · AVATARS · SPINNERS", [&] {
        ui.row().fillWidth().gap(12).centerY()([&] {
            sample(ui, "13", [&] { ui.icon(a.upload).label("Upload"); });
            sample(ui, "20", [&] { ui.icon(a.upload).fontSize(20).color(t.accent).label("Upload"); });
            sample(ui, "24", [&] { ui.icon(a.link).fontSize(24).color(kit::hex("#e5484d")).label("Link"); });
            sample(ui, "inherits", [&] {
                ui.row().gap(4).centerY().color(t.mutedText)([&] {
                    ui.icon(a.folder).label("Folder");
                    ui.text("继承颜色").fontSize(12).singleLine();
                });
            });
            sample(ui, "svg", [&] { ui.image(a.scene).label("Landscape"); });
            sample(ui, "png r8", [&] { ui.image(a.bitmap).width(64).radius(8).label("Bitmap"); });
            sample(ui, "h 24", [&] { ui.image(a.bitmap).height(24).label("Small bitmap"); });
        });
        ui.row().fillWidth().gap(12).centerY()([&] {
            ui.avatar("Ada Lovelace");
            ui.avatar("张伟");
            ui.avatar("李 小龙").size(32);
            ui.avatar("grace hopper").size(32);
            ui.avatar("王");
            ui.avatar("Linus").size(40);
            ui.box().grow(1);
            ui.spinner();
            ui.spinner().fontSize(22).color(t.accent);
            ui.spinner().disabled();
        });
    });
}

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
                    const float a =
                        -std::numbers::pi_v<float> / 2 + static_cast<float>(i) * std::numbers::pi_v<float> / 5;
                    const float rad = i % 2 ? 12.f : 28.f;
                    const kit::Point pt{c.x + rad * std::cos(a), c.y + rad * std::sin(a)};
                    i == 0 ? star.moveTo(pt) : star.lineTo(pt);
                }
                star.close();
                p.fillPath(star, kit::hex("#ffb224"));
                p.strokePath(star, 1.5f, t.text);
            });
            // Circles: a progress ring, as screens draw one.
            ui.box().size(64).draw([t](kit::Painter& p, kit::Rect r) {
                constexpr float pi = std::numbers::pi_v<float>;
                const kit::Point c = r.center();
                const float rad = r.w / 2 - 5;
                p.strokeCircle(c, rad, 6, t.border);
                kit::Path arc;
                for (int i = 0; i <= 48; ++i) {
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

void layoutCard(Ui& ui) {
    const kit::Theme& t = ui.theme();
    const Color accent = t.accent, green = kit::hex("#30a46c"), orange = kit::hex("#f76b15"),
                pink = kit::hex("#d6409f"), violet = kit::hex("#7560f5");
    const Color well = t.background;
    card(ui, "LAYOUT", [&] {
        auto caption = [&](std::string_view s) {
            ui.text(s).fontSize(10).color(t.mutedText).width(62).shrink(0).singleLine();
        };
        ui.row().fillWidth().gap(6).centerY()([&] {
            caption("grow");
            ui.row().grow(1).gap(4).padding(3).background(well).radius(6)([&] {
                block(ui, accent, "40").width(40);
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
                block(ui, pink, "h 14").height(14).minHeight(0);
            });
        });
        ui.row().fillWidth().gap(6).centerY()([&] {
            caption("padding");
            ui.row().gap(6).centerY()([&] {
                auto padded = [&](El e, std::string_view s) {
                    e.background(accent.withAlpha(60)).border(1, accent.withAlpha(140)).radius(4)([&] {
                        ui.text(s).fontSize(10).background(t.surface).singleLine();
                    });
                };
                padded(ui.box().padding(4), "4");
                padded(ui.box().padding(2, 12), "2,12");
                padded(ui.box().padding(0, 6, 10), "0,6,10");
                padded(ui.box().padding(2, 16, 8, 4), "2,16,8,4");
            });
        });
        ui.row().fillWidth().gap(6).centerY()([&] {
            caption("gap 2 / 10");
            ui.row().gap(2)([&] {
                for (int i = 0; i < 4; ++i) ui.key(i).box().size(14).background(violet).radius(3);
            });
            ui.row().gap(10)([&] {
                for (int i = 0; i < 4; ++i) ui.key(i).box().size(14).background(green).radius(3);
            });
        });
        ui.row().fillWidth().gap(6).centerY()([&] {
            caption("center");
            auto dotIn = [&](El e) {
                e.size(62, 40).background(well).radius(6)([&] { ui.box().size(12).radius(6).background(pink); });
            };
            sample(ui, "center", [&] { dotIn(ui.box().center()); });
            sample(ui, "centerX", [&] { dotIn(ui.column().centerX()); });
            sample(ui, "centerY", [&] { dotIn(ui.row().centerY()); });
            sample(ui, "neither", [&] { dotIn(ui.row()); });
        });
        ui.row().fillWidth().gap(6)([&] {
            caption("wrap");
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

void view(Ui& ui, State& st, const Assets& a) {
    ui.setTheme(st.dark ? kit::darkTheme() : kit::lightTheme());
    ui.column().fill()([&] {
        titleStrip(ui, st, a);
        ui.vscroll().fill().padding(10, 14, 14, 14).gap(10)([&] {
            textCard(ui);
            glassCard(ui);
            controlsCard(ui, st, a);
            bordersCard(ui);
            mediaCard(ui, a);
            drawCard(ui);
            layoutCard(ui);
            scrollCard(ui);
        });
    });
}

std::optional<int> parseInt(std::string_view s) {
    int v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size() || v < 0) return std::nullopt;
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<bool> dark;
    std::optional<int> quitAfter;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--dark")
            dark = true;
        else if (arg == "--light")
            dark = false;
        else if (arg == "--quit-after" && i + 1 < argc) {
            quitAfter = parseInt(argv[++i]);
            if (!quitAfter) {
                std::fprintf(stderr, "kit-gallery: --quit-after expects milliseconds\n");
                return 2;
            }
        } else if (arg == "--help" || arg == "-h") {
            std::printf("usage: kit-gallery [--light | --dark] [--quit-after MS]\n");
            return 0;
        }
        // Anything else is left to Qt (-platform, -style, …).
    }

    kit::App app(argc, argv, {.name = "kit-gallery", .version = "0.1.0"});
    const Assets assets;  // decoded once the application exists (the bitmap is painted with Qt)
    State st;
    st.dark = dark.value_or(app.theme().dark);

    app.openWindow({.title = "kit gallery",
                                          .size = {440, 760},
                                          .minSize = {360, 300},
                                          .titleBar = kit::TitleBar::HiddenInset,
                                          .titleBarHeight = 44,
                                          .devTools = true},
                                         [&](Ui& ui) { view(ui, st, assets); });
    if (quitAfter) QTimer::singleShot(*quitAfter, [&app] { app.quit(); });
    return app.exec();
}
