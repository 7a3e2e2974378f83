// The renderer: paints the committed tree into the frame image with QPainter.
#include "kit/paint.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QSvgRenderer>
#include <QTextBoundaryFinder>
#include <cmath>
#include <cstring>
#include <numbers>

#include "kit/app.h"
#include "kit/assets_data.h"
#include "kit/devtools.h"
#include "kit/paint_cache.h"
#include "kit/qt_color.h"
#include "kit/scene.h"
#include "kit/text.h"
#include "kit/window.h"

namespace kit {

// ---- caches ----

const QImage* ImageCache::find(const std::string& key) {
    const auto it = map_.find(key);
    if (it == map_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second.second);
    return &it->second.first;
}

const QImage& ImageCache::put(const std::string& key, QImage img) {
    if (map_.size() >= capacity_) {
        map_.erase(order_.back());
        order_.pop_back();
    }
    order_.push_front(key);
    return map_.insert_or_assign(key, std::pair{std::move(img), order_.begin()}).first->second.first;
}

namespace {

QRectF qr(Rect r) {
    return QRectF(r.x, r.y, r.w, r.h);
}

QPainterPath roundedPath(Rect r, Corners c) {
    QPainterPath path;
    if (c.zero()) {
        path.addRect(qr(r));
        return path;
    }
    const float lim = std::min(r.w, r.h) / 2;
    const float tl = std::min(c.tl, lim), tr = std::min(c.tr, lim), br = std::min(c.br, lim), bl = std::min(c.bl, lim);
    if (tl == tr && tr == br && br == bl) {
        path.addRoundedRect(qr(r), tl, tl);
        return path;
    }
    path.moveTo(r.x + tl, r.y);
    path.lineTo(r.right() - tr, r.y);
    path.arcTo(r.right() - 2 * tr, r.y, 2 * tr, 2 * tr, 90, -90);
    path.lineTo(r.right(), r.bottom() - br);
    path.arcTo(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br, 0, -90);
    path.lineTo(r.x + bl, r.bottom());
    path.arcTo(r.x, r.bottom() - 2 * bl, 2 * bl, 2 * bl, 270, -90);
    path.lineTo(r.x, r.y + tl);
    path.arcTo(r.x, r.y, 2 * tl, 2 * tl, 180, -90);
    path.closeSubpath();
    return path;
}

QPainterPath toQt(const Path& p) {
    QPainterPath q;
    for (const auto& c : p.commands()) {
        if (c.op == Path::Command::Move)
            q.moveTo(c.p.x, c.p.y);
        else if (c.op == Path::Command::Line)
            q.lineTo(c.p.x, c.p.y);
        else
            q.closeSubpath();
    }
    return q;
}

}  // namespace

// Three box blurs approximate a Gaussian. Works in place on an 8-bit alpha image or, channel by
// channel, on a 32-bit premultiplied one.
void boxBlur(QImage& img, int radius) {
    if (radius < 1) return;
    const int channels = img.depth() / 8;
    const int w = img.width(), h = img.height();
    std::vector<std::uint8_t> line(static_cast<std::size_t>(std::max(w, h) * channels));
    auto pass = [&](bool horizontal) {
        const int outer = horizontal ? h : w, inner = horizontal ? w : h;
        for (int o = 0; o < outer; ++o) {
            auto at = [&](int i, int c) -> std::uint8_t& {
                return horizontal ? img.scanLine(o)[i * channels + c] : img.scanLine(i)[o * channels + c];
            };
            for (int c = 0; c < channels; ++c) {
                for (int i = 0; i < inner; ++i) line[static_cast<std::size_t>(i)] = at(i, c);
                int sum = 0;
                const int span = 2 * radius + 1;
                for (int i = -radius; i <= radius; ++i)
                    sum += line[static_cast<std::size_t>(std::clamp(i, 0, inner - 1))];
                for (int i = 0; i < inner; ++i) {
                    at(i, c) = static_cast<std::uint8_t>(sum / span);
                    sum += line[static_cast<std::size_t>(std::min(i + radius + 1, inner - 1))];
                    sum -= line[static_cast<std::size_t>(std::max(i - radius, 0))];
                }
            }
        }
    };
    for (int k = 0; k < 3; ++k) {
        pass(true);
        pass(false);
    }
}

namespace {

// A cache key of the exact bytes of each value (floats, ids, colours), so that no two inputs share one.
template <class... T>
std::string cacheKey(const T&... values) {
    std::string k;
    k.reserve((sizeof(T) + ...));
    (k.append(reinterpret_cast<const char*>(&values), sizeof(T)), ...);
    return k;
}

constexpr Color avatarColors[8] = {hex("#7560f5"), hex("#e5484d"), hex("#f76b15"), hex("#ffb224"),
                                   hex("#30a46c"), hex("#12a594"), hex("#0090ff"), hex("#d6409f")};

std::string initials(std::string_view name) {
    const QString s = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).simplified();
    QString out;
    for (const QString& word : s.split(' ', Qt::SkipEmptyParts)) {
        QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, word);
        const qsizetype end = f.toNextBoundary();
        out += word.left(end > 0 ? end : 1).toUpper();
        if (out.size() >= 2 || f.position() < 0) break;
        if (out.size() >= 2) break;
    }
    return out.left(4).toStdString();
}

bool builtInControl(Kind k) {
    return k == Kind::Toggle || k == Kind::Checkbox || k == Kind::Button || k == Kind::Spinner;
}

}  // namespace

// ---- Painter ----

void Painter::fillRect(Rect r, Color c, Corners radius) {
    if (radius.zero()) {
        p_.fillRect(qr(r), qc(c));
        return;
    }
    p_.fillPath(roundedPath(r, radius), qc(c));
}

void Painter::strokeRect(Rect r, float width, Color c, Corners radius) {
    const float h = width / 2;
    const Rect in{r.x + h, r.y + h, std::max(0.f, r.w - width), std::max(0.f, r.h - width)};
    const Corners ir{std::max(0.f, radius.tl - h), std::max(0.f, radius.tr - h), std::max(0.f, radius.br - h),
                     std::max(0.f, radius.bl - h)};
    p_.strokePath(roundedPath(in, ir), QPen(qc(c), width));
}

void Painter::line(Point a, Point b, float width, Color c) {
    p_.setPen(QPen(qc(c), width, Qt::SolidLine, Qt::RoundCap));
    p_.drawLine(QPointF(a.x, a.y), QPointF(b.x, b.y));
}

void Painter::fillPath(const Path& path, Color c) {
    p_.fillPath(toQt(path), qc(c));
}

void Painter::strokePath(const Path& path, float width, Color c) {
    p_.strokePath(toQt(path), QPen(qc(c), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

void Painter::fillCircle(Point center, float r, Color c) {
    p_.setPen(Qt::NoPen);
    p_.setBrush(qc(c));
    p_.drawEllipse(QPointF(center.x, center.y), r, r);
    p_.setBrush(Qt::NoBrush);
}

void Painter::strokeCircle(Point center, float r, float width, Color c) {
    p_.setPen(QPen(qc(c), width));
    p_.setBrush(Qt::NoBrush);
    p_.drawEllipse(QPointF(center.x, center.y), r, r);
}

// ---- the renderer ----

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
        const Color base = mix(t.surface, g.tint.withAlpha(255), g.tint.a / 255.f);
        qp.fillPath(shape, qc(base.withAlpha(static_cast<int>(std::lround((t.dark ? 0.60 : 0.72) * 255)))));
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

void Scene::paintContent(QPainter& qp, Node& n) {
    const Theme& t = window_.theme();
    const Rect r = n.rect();
    const Rect content{r.x + n.pad[3], r.y + n.pad[0], std::max(0.f, r.w - n.pad[1] - n.pad[3]),
                       std::max(0.f, r.h - n.pad[0] - n.pad[2])};
    Painter p(qp, dpr_, time_);
    switch (n.kind) {
        case Kind::Text:
            if (!n.text.empty()) {
                if (n.singleLine)
                    text_->paint(qp, content, n.visibleText, n.effFont, n.effWeight, true, n.effColor);
                else
                    text_->paint(qp, content, n.text, n.effFont, n.effWeight, false, n.effColor);
            }
            break;
        case Kind::Button: {
            const bool down = pressedId(n.id), over = hoveredId(n.id) && !n.effDisabled;
            const Corners c{t.radius, t.radius, t.radius, t.radius};
            if (!n.background.a) p.fillRect(r, down ? t.surfacePressed : over ? t.surfaceHover : t.surface, c);
            if (n.borderWidth[0] == 0) p.strokeRect(r, 1, t.border, c);
            const float w = text_->naturalWidth(n.visibleText, n.effFont, n.effWeight);
            const float lh = text_->lineHeight(n.effFont, n.effWeight);
            text_->paint(
                qp,
                {content.x + std::max(0.f, (content.w - w) / 2), r.y + (r.h - lh) / 2, std::min(w, content.w) + 1, lh},
                n.visibleText, n.effFont, n.effWeight, true, n.effColor);
            break;
        }
        case Kind::Icon: {
            if (n.image < 0) break;
            const Image::Data* d = images_[static_cast<std::size_t>(n.image)].data();
            if (!d) break;
            const int dw = static_cast<int>(std::ceil(content.w * dpr_)),
                      dh = static_cast<int>(std::ceil(content.h * dpr_));
            if (dw <= 0 || dh <= 0) break;
            const Color c = n.effColor;
            const std::string key = cacheKey(d->id, dw, dh, c);
            const QImage* img = caches_->icons.find(key);
            if (!img) {
                QImage mask(dw, dh, QImage::Format_ARGB32_Premultiplied);
                mask.fill(Qt::transparent);
                QPainter mp(&mask);
                mp.setRenderHint(QPainter::Antialiasing);
                if (d->svg)
                    d->svg->render(&mp, QRectF(0, 0, dw, dh));
                else
                    mp.drawImage(QRectF(0, 0, dw, dh), d->bitmap);
                mp.setCompositionMode(QPainter::CompositionMode_SourceIn);  // the glyph takes the text colour
                mp.fillRect(QRectF(0, 0, dw, dh), qc(c));
                mp.end();
                mask.setDevicePixelRatio(dpr_);
                img = &caches_->icons.put(key, std::move(mask));
            }
            qp.drawImage(QPointF(content.x, content.y), *img);
            break;
        }
        case Kind::Image: {
            if (n.image < 0) break;
            const Image::Data* d = images_[static_cast<std::size_t>(n.image)].data();
            if (!d) break;
            qp.save();
            if (!n.radius.zero()) qp.setClipPath(roundedPath(r, n.radius), Qt::IntersectClip);
            const int dw = static_cast<int>(std::ceil(content.w * dpr_)),
                      dh = static_cast<int>(std::ceil(content.h * dpr_));
            // A colour SVG is rendered once per device size; a bitmap far larger than its place is
            // scaled once. Both copies are kept.
            const bool keep = dw > 0 && dh > 0 && (d->svg || dw * 2 < d->bitmap.width() || dh * 2 < d->bitmap.height());
            if (keep) {
                const std::string key = cacheKey(d->id, dw, dh);  // no colour: cannot meet a tinted icon's key
                const QImage* copy = caches_->icons.find(key);
                if (!copy) {
                    QImage img;
                    if (d->svg) {
                        img = QImage(dw, dh, QImage::Format_ARGB32_Premultiplied);
                        img.fill(Qt::transparent);
                        QPainter sp(&img);
                        sp.setRenderHint(QPainter::Antialiasing);
                        d->svg->render(&sp, QRectF(0, 0, dw, dh));
                    } else {
                        img = d->bitmap.scaled(dw, dh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                    }
                    img.setDevicePixelRatio(dpr_);
                    copy = &caches_->icons.put(key, std::move(img));
                }
                qp.drawImage(QPointF(content.x, content.y), *copy);
            } else if (!d->svg) {
                qp.drawImage(qr(content), d->bitmap);
            }
            qp.restore();
            break;
        }
        case Kind::Avatar: {
            const float dia = std::min(r.w, r.h);
            const Rect circle{r.x + (r.w - dia) / 2, r.y + (r.h - dia) / 2, dia, dia};
            const Image::Data* d = n.image >= 0 ? images_[static_cast<std::size_t>(n.image)].data() : nullptr;
            if (d && !d->bitmap.isNull()) {
                qp.save();
                QPainterPath clip;
                clip.addEllipse(qr(circle));
                qp.setClipPath(clip, Qt::IntersectClip);
                // the middle square of the photo covers the circle, as CSS object-fit: cover does
                const QSize b = d->bitmap.size();
                const int side = std::min(b.width(), b.height());
                qp.drawImage(qr(circle), d->bitmap,
                             QRectF((b.width() - side) / 2.0, (b.height() - side) / 2.0, side, side));
                qp.restore();
                break;
            }
            std::uint32_t h = 2166136261u;
            for (unsigned char ch : n.text) h = (h ^ ch) * 16777619u;
            p.fillCircle(circle.center(), dia / 2, avatarColors[h % 8]);
            const std::string ini = initials(n.text);
            const float px = 0.42f * dia;
            const float w = text_->naturalWidth(ini, px, 600), lh = text_->lineHeight(px, 600);
            text_->paint(qp, {circle.x + (dia - w) / 2, circle.y + (dia - lh) / 2, w + 1, lh}, ini, px, 600, true,
                         hex("#ffffff"));
            break;
        }
        case Kind::Spinner: {
            const float s = std::min(content.w, content.h), stroke = std::max(1.5f, s / 8);
            const QRectF box(content.x + (content.w - s) / 2 + stroke / 2, content.y + (content.h - s) / 2 + stroke / 2,
                             s - stroke, s - stroke);
            qp.setPen(QPen(qc(n.effColor), stroke, Qt::SolidLine, Qt::RoundCap));
            qp.setBrush(Qt::NoBrush);
            qp.drawArc(box, spinnerAngle(), 270 * 16);
            break;
        }
        case Kind::Toggle: {
            const ElementState* st = stateOf(n.id);
            const float k = st && st->thumb >= 0 ? st->thumb : (n.checked ? 1.f : 0.f);
            const Rect track{content.x, content.y + (content.h - 18) / 2, 32, 18};
            p.fillRect(track, mix(t.border, t.accent, k), {9, 9, 9, 9});
            p.fillCircle({track.x + 9 + k * 14, track.y + 9}, 7, hex("#ffffff"));
            break;
        }
        case Kind::Checkbox: {
            const Rect box{content.x, content.y + (content.h - 16) / 2, 16, 16};
            if (n.checked) {
                p.fillRect(box, t.accent, {4, 4, 4, 4});
                Path check;
                check.moveTo({box.x + 4, box.y + 8.5f})
                    .lineTo({box.x + 7, box.y + 11.5f})
                    .lineTo({box.x + 12, box.y + 5});
                p.strokePath(check, 1.8f, t.accentText);
            } else {
                p.fillRect(box, t.surface, {4, 4, 4, 4});
                p.strokeRect(box, 1, t.border, {4, 4, 4, 4});
            }
            if (!n.text.empty()) {
                const float lh = text_->lineHeight(n.effFont, n.effWeight);
                text_->paint(qp,
                             {box.right() + 8, content.y + (content.h - lh) / 2,
                              std::max(0.f, content.right() - box.right() - 8), lh},
                             n.text, n.effFont, n.effWeight, true, n.effColor);
            }
            break;
        }
        default:
            break;
    }
}

// Where the spinner's arc starts at this frame's time, in sixteenths of a degree: one turn in 0.8 s.
int Scene::spinnerAngle() const {
    const double turns = app_.reducedMotion() ? 0 : std::fmod(time_ / 0.8, 1.0);
    return static_cast<int>(-turns * 360 * 16);
}

// An overlay thumb, shown while the area is hovered and for 800 ms after it scrolled.
bool Scene::scrollbarShown(const Node& n) {
    if (!scrollbarOf(n) || n.visual.empty()) return false;
    const ElementState* st = stateOf(n.id);
    const double since = st ? time_ - st->scrolledAt : 1e9;
    const bool recent = since >= 0 && since < 0.8;
    if (recent) markAnimate();
    return recent || hoveredId(n.id) || thumbDrag_.area == n.id;
}

void Scene::paintScrollbar(QPainter& qp, Node& n) {
    if (!scrollbarShown(n)) return;
    Painter p(qp, dpr_, time_);
    p.fillRect(scrollbarOf(n)->thumb, window_.theme().text.withAlpha(90), {3, 3, 3, 3});
}

}  // namespace kit
