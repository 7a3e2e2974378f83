// What draw callbacks paint with, and the shapes, blur and image caches the renderer shares.
#include "kit/paint.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "kit/paint_cache.h"
#include "kit/qt_color.h"
#include "kit/qt_shapes.h"

namespace kit {

// ---- caches ----

const QImage* ImageCache::find(const std::string& key) {
    const auto it = map_.find(key);
    if (it == map_.end()) return nullptr;
    // splice moves the list node without copying it, so the iterator stored in the map stays
    // valid. The returned pointer holds until put evicts or replaces that entry.
    order_.splice(order_.begin(), order_, it->second.second);
    return &it->second.first;
}

const QImage& ImageCache::put(const std::string& key, QImage img) {
    if (map_.size() >= capacity_) {
        // The key is read from the list's last node, so the map entry must go before pop_back
        // destroys that string.
        map_.erase(order_.back());
        order_.pop_back();
    }
    // The key goes in front first, so that order_.begin() below is the new node to store beside
    // the image.
    order_.push_front(key);
    return map_.insert_or_assign(key, std::pair{std::move(img), order_.begin()}).first->second.first;
}

QPainterPath roundedPath(Rect r, Corners c) {
    QPainterPath path;
    if (c.zero()) {
        path.addRect(qr(r));
        return path;
    }
    // No radius exceeds half the shorter side, so neighbouring arcs can't overlap: a 40 by 20
    // rectangle with radius 16 gets 10.
    const float lim = std::min(r.w, r.h) / 2;
    const float tl = std::min(c.tl, lim), tr = std::min(c.tr, lim), br = std::min(c.br, lim), bl = std::min(c.bl, lim);
    if (tl == tr && tr == br && br == bl) {
        path.addRoundedRect(qr(r), tl, tl);
        return path;
    }
    // Clockwise from the top edge. Qt measures angles counterclockwise from three o'clock, hence
    // the negative sweeps: 90, -90 runs from twelve to three o'clock.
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

namespace {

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
            // The byte of channel c at position i along the current row or column.
            auto at = [&](int i, int c) -> std::uint8_t& {
                return horizontal ? img.scanLine(o)[i * channels + c] : img.scanLine(i)[o * channels + c];
            };
            for (int c = 0; c < channels; ++c) {
                // The window still needs unblurred values after their pixels are overwritten, so
                // it reads from this copy.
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
    // Each round reaches radius pixels further, so a pixel spreads up to 3 * radius along each
    // axis.
    for (int k = 0; k < 3; ++k) {
        pass(true);
        pass(false);
    }
}

// ---- Painter ----

void Painter::fillRect(Rect r, Color c, Corners radius) {
    if (radius.zero()) {
        p_.fillRect(qr(r), qc(c));
        return;
    }
    p_.fillPath(roundedPath(r, radius), qc(c));
}

void Painter::strokeRect(Rect r, float width, Color c, Corners radius) {
    // Qt centres a stroke on its path, so the path moves in by half the width and the radii shrink
    // to match: width 2 and radius 6 give a path radius of 5 and an outer edge of 6.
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

// The converted path keeps Qt's default odd-even rule, so a figure nested in another cuts a hole.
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
    // The brush is cleared so that later outlines drawn with this painter aren't filled; the pen
    // stays off until another call sets one.
    p_.setBrush(Qt::NoBrush);
}

// The stroke straddles r, unlike strokeRect's: radius 10 with width 2 covers 9 to 11.
void Painter::strokeCircle(Point center, float r, float width, Color c) {
    p_.setPen(QPen(qc(c), width));
    p_.setBrush(Qt::NoBrush);
    p_.drawEllipse(QPointF(center.x, center.y), r, r);
}

}  // namespace kit
