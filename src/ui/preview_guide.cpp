#include "ui/preview_guide.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QImage>
#include <QPainter>

#include "ui/motion.h"

namespace ui {

namespace {

constexpr double cycleMs = 3800;
constexpr double stillPhase = 2204 / cycleMs;  // the pointer on the pressed button, the ripple starting

double smoothstep(double x) {
    x = clamp01(x);
    return x * x * (3 - 2 * x);
}
kit::Color at(kit::Color c, double k) { return c.scaleAlpha(static_cast<float>(k)); }
kit::Corners round(float r) { return {r, r, r, r}; }

// The parts of the drawing that never move (window, toolbar, sidebar, canvas), painted with the
// window's top-left at (1, 1) of a layer 2 wider and higher than the window.
void paintStill(kit::Painter& g, float d, const palette& pal) {
    const kit::Color sketch = at(pal.muted, 0.55);
    const float L = 1, T = 1;
    g.fillRect({L, T, d, 116}, at(pal.bg, 0.5), round(9));
    g.strokeRect({L, T, d, 116}, 1.2f, sketch, round(9));
    g.line({L, T + 42}, {L + d, T + 42}, 1, at(sketch, 0.5));
    for (int i = 0; i < 3; ++i) g.fillRect({L + 10 + 10.f * i, T + 8, 5, 5}, at(sketch, 0.6), round(2.5f));
    for (int i = 0; i < 4; ++i) {
        const float u = L + 12 + 30.f * i;
        g.strokeRect({u, T + 19, 16, 12}, 1, at(sketch, 0.6), round(3));
        g.fillRect({u, T + 35, 16, 3}, at(sketch, 0.3), round(1.5f));
    }
    g.line({L + 54, T + 42}, {L + 54, T + 116}, 1, at(sketch, 0.4));
    for (int i = 0; i < 4; ++i) {
        const float k = i % 2 == 1 ? 6 : 0;
        g.fillRect({L + 10 + k, T + 52 + 14.f * i, 30 - k, 4}, at(sketch, 0.3), round(2));
    }
    g.strokeRect({L + 68, T + 52, d - 84, 54}, 1, at(sketch, 0.45), round(4));
}

// The still parts as an image, painted again only when the width, the scale or the palette changes:
// large antialiased shapes cost far more per frame than drawing the image.
const QImage& stillLayer(float d, float scale, const palette& pal) {
    struct layer {
        float d = -1, scale = 0;
        palette pal;
        QImage image;
    };
    static layer cached;  // the interface thread alone paints
    if (cached.d != d || cached.scale != scale || cached.pal != pal) {
        QImage image(static_cast<int>(std::ceil((d + 2) * scale)), static_cast<int>(std::ceil(118 * scale)),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        QPainter qp(&image);
        qp.setRenderHint(QPainter::Antialiasing);
        kit::Painter painter(qp, scale, 0);
        paintStill(painter, d, pal);
        qp.end();
        cached = {d, scale, pal, std::move(image)};
    }
    return cached.image;
}

}  // namespace

void paintPreviewGuide(kit::Painter& g, kit::Rect r, double tau, const palette& pal) {
    const kit::Color button = pal.accent;
    const float d = std::min(r.w, 230.f);
    const float L = r.x + (r.w - d) / 2;
    const float T = r.y + (r.h - 116) / 2;
    g.qt().drawImage(QRectF(L - 1, T - 1, d + 2, 118), stillLayer(d, g.scale(), pal));

    // the Preview button, pressed in between 0.5 and 0.98
    const double p = smoothstep((tau - 0.5) / 0.07) * (1 - smoothstep((tau - 0.88) / 0.1));
    const float cx = L + d - 26, cy = T + 17;
    const float b = static_cast<float>(20 - 2 * p);
    const kit::Rect square{cx - b / 2, cy - b / 2, b, b};
    g.fillRect(square, at(button, 0.1 + 0.25 * p), round(5));
    g.strokeRect(square, 1.5f, at(button, 0.6 + 0.4 * p), round(5));
    g.fillPath(kit::Path().moveTo({cx - 2.5f, cy - 4.5f}).lineTo({cx + 4.5f, cy}).lineTo({cx - 2.5f, cy + 4.5f}).close(),
               at(button, 0.85 + 0.15 * p));
    g.fillRect({cx - 12, T + 35, 24, 3}, at(button, 0.45), round(1.5f));

    // the ripple spreading from the button
    if (const double rr = (tau - 0.52) / 0.3; rr > 0 && rr < 1) {
        const float s = static_cast<float>(smoothstep(rr));
        const float grow = 2 + 9 * s;
        const float side = b + 4 + 18 * s;
        g.strokeRect({square.x - grow, square.y - grow, side, side}, 1.4f, at(button, (1 - s) * 0.5), round(5 + 9 * s));
    }

    // the pointer: a shallow arc from the lower middle to the button, fading in and out
    const double m = smoothstep((tau - 0.12) / 0.38);
    const double startX = L + 0.55 * d, startY = T + 116 - 18;
    const double endX = cx + 1, endY = cy + 1;
    const float px = static_cast<float>(startX + (endX - startX) * m + 2 * p);
    const float py = static_cast<float>(startY + (endY - startY) * m + 8 * std::sin(std::numbers::pi * m) + 2 * p);
    const double v = smoothstep(tau / 0.1) * (1 - smoothstep((tau - 0.9) / 0.1));
    kit::Path arrow;
    const kit::Point shape[] = {{0, 0}, {0, 16}, {4, 12.5f}, {7, 19}, {9.5f, 18}, {6.5f, 11.5f}, {11.5f, 11.5f}};
    for (std::size_t i = 0; i < std::size(shape); ++i) {
        const kit::Point q{px + shape[i].x, py + shape[i].y};
        if (i == 0) arrow.moveTo(q);
        else arrow.lineTo(q);
    }
    arrow.close();
    g.fillPath(arrow, at(pal.text, v));
    g.strokePath(arrow, 1.2f, at(pal.bg, v));
}

void previewGuide(kit::Ui& ui, const palette& p) {
    const bool still = ui.reducedMotion();
    if (!still) ui.animate(30);  // a slow, small drawing: 30 frames a second are smooth
    ui.box().fillWidth().height(124).draw([p, still](kit::Painter& g, kit::Rect r) {
        const double tau = still ? stillPhase : std::fmod(g.time() * 1000, cycleMs) / cycleMs;
        paintPreviewGuide(g, r, tau, p);
    });
}

}  // namespace ui
