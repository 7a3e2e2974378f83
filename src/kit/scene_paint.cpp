// The renderer: paints the committed tree into the frame image with QPainter. The glass material
// (scene_glass.cpp) and each kind's own content (scene_content.cpp) are painted from here.
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>

#include "kit/devtools.h"
#include "kit/painting_thread.h"
#include "kit/paint.h"
#include "kit/paint_cache.h"
#include "kit/qt_color.h"
#include "kit/qt_shapes.h"
#include "kit/scene.h"
#include "kit/window.h"

namespace kit {

namespace {

bool builtInControl(Kind k) {
    return k == Kind::Toggle || k == Kind::Checkbox || k == Kind::Button || k == Kind::Spinner;
}

}  // namespace

// Paints what changed since the last frame: the damaged region is cleared and every element that
// reaches into it paints again, clipped to it. The rest of the image stays as it was.
void Scene::paint() {
    const int dw = static_cast<int>(std::ceil(size_.w * dpr_)), dh = static_cast<int>(std::ceil(size_.h * dpr_));
    bool whole = !paintedOnce_ || window_.theme() != paintedTheme_ || window_.backdropActive() != paintedBackdrop_ ||
                 window_.devToolsVisible() || paintedDevTools_;
    if (image_.width() != dw || image_.height() != dh || image_.devicePixelRatio() != dpr_) {
        image_ = QImage(std::max(1, dw), std::max(1, dh), QImage::Format_ARGB32_Premultiplied);
        image_.setDevicePixelRatio(dpr_);
        image_.setDotsPerMeterX(3780);
        image_.setDotsPerMeterY(3780);
        whole = true;
    }
    paintedOnce_ = true;
    paintedTheme_ = window_.theme();
    paintedBackdrop_ = window_.backdropActive();
    paintedDevTools_ = window_.devToolsVisible();
    damage_ = findDamage(whole);
    for (auto& [id, e] : caches_->glass) e.used = false;
    for (const Node& n : nodes_)
        if (n.glass >= 0 && !n.visual.empty())
            if (const auto e = caches_->glass.find(n.id); e != caches_->glass.end()) e->second.used = true;
    std::erase_if(caches_->glass, [](const auto& kv) { return !kv.second.used; });  // elements gone
    if (damage_.empty()) return;
    onPaintingThread([this] { paintDamage(); });
}

void Scene::paintDamage() {
    const QColor clear = window_.backdropActive() ? QColor(0, 0, 0, 0) : qc(window_.theme().background);
    QPainter qp(&image_);
    qp.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    for (const QRect& d : damage_) {
        pass_ = d;
        // whole device pixels, so that each pixel is painted entirely or not at all
        const QRect dev = QRectF(d.x() * dpr_, d.y() * dpr_, d.width() * dpr_, d.height() * dpr_).toAlignedRect();
        const QRectF clip(dev.x() / dpr_, dev.y() / dpr_, dev.width() / dpr_, dev.height() / dpr_);
        qp.setClipRect(clip);
        qp.setCompositionMode(QPainter::CompositionMode_Source);
        qp.fillRect(clip, clear);
        qp.setCompositionMode(QPainter::CompositionMode_SourceOver);
        paintNode(qp, 0);
    }
    qp.setClipping(false);
    if (window_.devToolsVisible()) paintDevTools(qp, *this, nodes_, order_);
}

void Scene::paintNode(QPainter& qp, std::uint32_t i) {
    Node& n = nodes_[i];
    if (n.visual.empty() && (n.isScroll() || n.first == noNode)) return;  // culled
    const bool own = !n.visual.empty() && pass_.intersects(extents_[i]);  // else nothing of its own shows here
    if (own) paintOwn(qp, n);
    for (std::uint32_t c = n.first; c != noNode; c = nodes_[c].next) paintNode(qp, c);
    if (!own) return;
    if (n.isScroll()) paintScrollbar(qp, n);
    if (n.id == focus_ && focusVisible_) {
        Painter p(qp, dpr_, time_);
        const Rect r = n.rect();
        const Corners c{n.radius.tl + 2, n.radius.tr + 2, n.radius.br + 2, n.radius.bl + 2};
        p.strokeRect({r.x - 3, r.y - 3, r.w + 6, r.h + 6}, 2, window_.theme().focus, c);
    }
    qp.restore();  // saved by paintOwn
}

// The element's own painting, under its clip, transform and opacity, which stay set for its descendants.
void Scene::paintOwn(QPainter& qp, Node& n) {
    qp.save();
    const Rect surface{0, 0, size_.w, size_.h};
    if (n.clip != surface) {
        qp.setWorldTransform(QTransform());
        qp.setClipRect(qr(n.clip), Qt::IntersectClip);
    }
    qp.setWorldTransform(QTransform(n.ws, 0, 0, n.ws, n.wtx, n.wty));
    const float dim = n.effDisabled && builtInControl(n.kind) ? 0.45f : 1.f;
    qp.setOpacity(n.effOpacity * dim);
    const Rect r = n.rect();
    if (n.shadow >= 0) paintShadow(qp, n);
    if (n.glass >= 0)
        paintGlass(qp, n);
    else if (n.background.a) {
        Painter p(qp, dpr_, time_);
        p.fillRect(r, n.background, n.radius);
    }
    const float* bw = n.borderWidth;
    if (bw[0] > 0 || bw[1] > 0 || bw[2] > 0 || bw[3] > 0) {
        Painter p(qp, dpr_, time_);
        const bool same = bw[0] == bw[1] && bw[1] == bw[2] && bw[2] == bw[3] &&
                          n.borderColor[0] == n.borderColor[1] && n.borderColor[1] == n.borderColor[2] &&
                          n.borderColor[2] == n.borderColor[3];
        if (same) {
            p.strokeRect(r, bw[0], n.borderColor[0], n.radius);
        } else if (n.radius.zero()) {  // sides differ, square corners: four bands
            if (bw[0] > 0) p.fillRect({r.x, r.y, r.w, bw[0]}, n.borderColor[0]);
            if (bw[1] > 0) p.fillRect({r.right() - bw[1], r.y, bw[1], r.h}, n.borderColor[1]);
            if (bw[2] > 0) p.fillRect({r.x, r.bottom() - bw[2], r.w, bw[2]}, n.borderColor[2]);
            if (bw[3] > 0) p.fillRect({r.x, r.y, bw[3], r.h}, n.borderColor[3]);
        } else {
            paintSideBorders(qp, n);
        }
    }
    if (DrawFn* fn = drawOf(n); fn && *fn) {
        qp.save();
        Painter p(qp, dpr_, time_);
        (*fn)(p, r);
        qp.restore();
    }
    paintContent(qp, n);
}

// Borders that differ by side on rounded corners: the ring between the outer shape and the inner one
// (inner radii shrink by the adjacent widths), each side's colour clipped to its trapezoid.
void Scene::paintSideBorders(QPainter& qp, const Node& n) {
    const Rect r = n.rect();
    const float* bw = n.borderWidth;
    const Rect in{r.x + bw[3], r.y + bw[0], std::max(0.f, r.w - bw[1] - bw[3]), std::max(0.f, r.h - bw[0] - bw[2])};
    const Corners ir{
        std::max(0.f, n.radius.tl - std::max(bw[3], bw[0])), std::max(0.f, n.radius.tr - std::max(bw[0], bw[1])),
        std::max(0.f, n.radius.br - std::max(bw[1], bw[2])), std::max(0.f, n.radius.bl - std::max(bw[2], bw[3]))};
    const QPainterPath ring = roundedPath(r, n.radius).subtracted(roundedPath(in, ir));
    const QPointF o[4] = {{r.x, r.y}, {r.right(), r.y}, {r.right(), r.bottom()}, {r.x, r.bottom()}};
    const QPointF i[4] = {{in.x, in.y}, {in.right(), in.y}, {in.right(), in.bottom()}, {in.x, in.bottom()}};
    for (int side = 0; side < 4; ++side) {  // top, right, bottom, left
        if (bw[side] <= 0 || n.borderColor[side].a == 0) continue;
        const int a = side, b = (side + 1) % 4;
        QPainterPath clip;
        clip.addPolygon(QPolygonF({o[a], o[b], i[b], i[a], o[a]}));
        qp.save();
        qp.setClipPath(clip, Qt::IntersectClip);
        qp.fillPath(ring, qc(n.borderColor[side]));
        qp.restore();
    }
}

void Scene::paintShadow(QPainter& qp, const Node& n) {
    const Shadow& s = shadows_[static_cast<std::size_t>(n.shadow)];
    if (s.color.a == 0) return;
    const Rect r = n.rect();
    const float margin = s.blur + s.spread;
    const Rect shape{r.x + s.x - s.spread, r.y + s.y - s.spread, r.w + 2 * s.spread, r.h + 2 * s.spread};
    const std::string key =
        cacheKey(shape.w, shape.h, n.radius.tl, n.radius.tr, n.radius.br, n.radius.bl, s.blur, s.spread, dpr_, s.color);
    const QImage* img = caches_->shadows.find(key);
    if (!img) {
        const int w = static_cast<int>(std::ceil((shape.w + 2 * s.blur) * dpr_)) + 2;
        const int h = static_cast<int>(std::ceil((shape.h + 2 * s.blur) * dpr_)) + 2;
        QImage mask(w, h, QImage::Format_Alpha8);
        mask.fill(0);
        {
            QPainter mp(&mask);
            mp.setRenderHint(QPainter::Antialiasing);
            mp.scale(dpr_, dpr_);
            Corners c = n.radius;
            for (float* v : {&c.tl, &c.tr, &c.br, &c.bl})
                if (*v > 0) *v += s.spread;
            mp.fillPath(roundedPath({s.blur, s.blur, shape.w, shape.h}, c), Qt::black);
        }
        boxBlur(mask, static_cast<int>(std::lround(s.blur * dpr_ / 2)));  // σ = blur / 2
        QImage tinted(w, h, QImage::Format_ARGB32_Premultiplied);
        tinted.fill(qc(s.color));
        QPainter tp(&tinted);
        tp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        tp.drawImage(0, 0, mask);
        tp.end();
        tinted.setDevicePixelRatio(dpr_);
        img = &caches_->shadows.put(key, std::move(tinted));
    }
    qp.save();
    const bool translucent = n.glass >= 0 || n.background.a < 255;
    if (translucent) {  // the shadow never darkens the element's own translucent fill
        QPainterPath outside;
        outside.addRect(
            QRectF(shape.x - margin - 4, shape.y - margin - 4, shape.w + 2 * margin + 8, shape.h + 2 * margin + 8));
        outside.addPath(roundedPath(r, n.radius));
        outside.setFillRule(Qt::OddEvenFill);
        qp.setClipPath(outside, Qt::IntersectClip);
    }
    qp.drawImage(QPointF(shape.x - s.blur, shape.y - s.blur), *img);
    qp.restore();
}

// The overlay thumb of an area whose content continues past its edge. It is full width while the area
// is hovered, its thumb dragged, and for 800 ms after it scrolled; otherwise a slim resting thumb stays
// at the edge, so a list cut mid-row shows that it scrolls.
std::optional<Scene::Thumb> Scene::thumbShown(const Node& n) {
    const auto bar = scrollbarOf(n);
    if (!bar || n.visual.empty()) return std::nullopt;
    const ElementState* st = stateOf(n.id);
    const double since = st ? time_ - st->scrolledAt : 1e9;
    const bool recent = since >= 0 && since < 0.8;
    if (recent) markAnimate();
    if (recent || hoveredId(n.id) || thumbDrag_.area == n.id) return Thumb{bar->thumb, true};
    const Rect t = bar->thumb;
    return Thumb{n.mainAxis() == 1 ? Rect{t.x + 3, t.y, 3, t.h} : Rect{t.x, t.y + 3, t.w, 3}, false};
}

void Scene::paintScrollbar(QPainter& qp, Node& n) {
    const auto thumb = thumbShown(n);
    if (!thumb) return;
    Painter p(qp, dpr_, time_);
    const float r = thumb->active ? 3 : 1.5f;
    p.fillRect(thumb->rect, window_.theme().text.withAlpha(thumb->active ? 90 : 60), {r, r, r, r});
}

}  // namespace kit
