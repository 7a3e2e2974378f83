// Glass: a translucent material over the blurred frame beneath it, kept between frames while
// nothing beneath it changes.
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstring>

#include "kit/paint_cache.h"
#include "kit/qt_color.h"
#include "kit/qt_shapes.h"
#include "kit/scene.h"
#include "kit/window.h"

namespace kit {

namespace {

// Whether the device pixels of `frame` at `dev` are those of `copy`.
bool samePixels(const QImage& frame, QRect dev, const QImage& copy) {
    if (copy.size() != dev.size() || copy.format() != frame.format()) return false;
    const auto bytes = static_cast<std::size_t>(dev.width()) * 4;
    for (int y = 0; y < dev.height(); ++y)
        if (std::memcmp(frame.constScanLine(dev.y() + y) + static_cast<std::ptrdiff_t>(dev.x()) * 4,
                        copy.constScanLine(y), bytes) != 0)
            return false;
    return true;
}

}  // namespace

// The material of a glass element over the frame painted so far, composed in the device pixels of
// `dev` and clipped to the element's shape: (1) the backdrop, blurred; (2) the fill; (3) the edge light.
// `toDevice` maps the element's coordinates to those of the composed image.
QImage Scene::composeGlass(const Node& n, const QImage& beneath, QRect dev, const QTransform& toDevice) {
    const Glass& g = glasses_[static_cast<std::size_t>(n.glass)];
    const Theme& t = window_.theme();
    const Rect r = n.rect();
    const QPainterPath shape = roundedPath(r, n.radius);
    QImage out(dev.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter qp(&out);
    qp.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    qp.setTransform(toDevice);
    qp.setClipPath(shape);
    // 1. blurred at a quarter of the size; the radius in quarter-size device pixels: 20 px (regular) or
    // 6 px (clear) logical
    QImage small = beneath
                       .scaled(std::max(1, dev.width() / 4), std::max(1, dev.height() / 4), Qt::IgnoreAspectRatio,
                               Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    boxBlur(small, std::max(1, static_cast<int>(std::lround((g.style == GlassStyle::Regular ? 20 : 6) * dpr_ / 4 / 2))));
    qp.save();
    qp.setTransform(QTransform());
    qp.drawImage(QRectF(0, 0, dev.width(), dev.height()), small);
    qp.restore();
    // 2. fill
    if (g.style == GlassStyle::Regular) {
        // a faint tint shades the frosted surface; an opaque one is the material's own colour, laid at full
        // strength so that text on it keeps the contrast of that colour (the edge light stays)
        const Color base = mix(t.surface, g.tint.withAlpha(255), g.tint.a / 255.f);
        const float strength = std::max(t.dark ? 0.60f : 0.72f, g.tint.a / 255.f);
        qp.fillPath(shape, qc(base.withAlpha(static_cast<int>(std::lround(strength * 255)))));
    } else {
        qp.fillPath(shape, qc(g.tint));
        if (!t.dark) qp.fillPath(shape, QColor(255, 255, 255, 15));
    }
    // 3. edge light: a device-pixel inner stroke fading from the top to mid-height
    QLinearGradient edge(QPointF(0, r.y), QPointF(0, r.y + r.h / 2));
    edge.setColorAt(0, QColor(255, 255, 255, t.dark ? 46 : 115));
    edge.setColorAt(1, QColor(255, 255, 255, 0));
    const float px = 1 / dpr_;
    Corners inner = n.radius;
    for (float* v : {&inner.tl, &inner.tr, &inner.br, &inner.bl}) *v = std::max(0.f, *v - px / 2);
    qp.strokePath(roundedPath({r.x + px / 2, r.y + px / 2, r.w - px, r.h - px}, inner), QPen(QBrush(edge), px));
    qp.end();
    out.setDevicePixelRatio(dpr_);
    return out;
}

// Glass is composed once and kept while what lies beneath it and its look stay the same: a still
// screen redraws each glass element with one comparison and one blit.
void Scene::paintGlass(QPainter& qp, const Node& n) {
    const Glass& g = glasses_[static_cast<std::size_t>(n.glass)];
    const Theme& t = window_.theme();
    const Rect r = n.rect();
    const QRect dev = QRectF(n.visual.x * dpr_, n.visual.y * dpr_, n.visual.w * dpr_, n.visual.h * dpr_)
                          .toAlignedRect()
                          .intersected(image_.rect());
    if (dev.width() > 4 && dev.height() > 4) {
        GlassEntry& e = caches_->glass[n.id];
        std::string look = cacheKey(r.x, r.y, r.w, r.h, n.radius.tl, n.radius.tr, n.radius.br, n.radius.bl, n.ws, n.wtx,
                                    n.wty, g.style, g.tint, t.surface, t.dark, dpr_);
        if (e.dev != dev || e.look != look || !samePixels(image_, dev, e.beneath)) {
            e.dev = dev;
            e.look = std::move(look);
            e.beneath = image_.copy(dev);
            // element coordinates → window (its transform) → device pixels of the composed image
            const QTransform toDevice = QTransform(n.ws, 0, 0, n.ws, n.wtx, n.wty) * QTransform::fromScale(dpr_, dpr_) *
                                        QTransform::fromTranslate(-dev.x(), -dev.y());
            e.material = composeGlass(n, e.beneath, dev, toDevice);
        }
        qp.save();
        qp.setWorldTransform(QTransform());
        qp.drawImage(QPointF(dev.x() / dpr_, dev.y() / dpr_), e.material);
        qp.restore();
    }
    // 4. interaction: a wash over the material, never kept with it
    if (g.interactive && !n.effDisabled) {
        const QPainterPath shape = roundedPath(r, n.radius);
        if (pressedId(n.id))
            qp.fillPath(shape, QColor(0, 0, 0, 13));
        else if (hoveredId(n.id))
            qp.fillPath(shape, QColor(255, 255, 255, 15));
    }
}

}  // namespace kit
