// Damage: which parts of the frame image a new frame has to paint again. Every element gets a look
// (a hash of everything its own painting reads) and an extent (the window pixels it may touch). An
// element whose look or extent changed, that appeared or went, or that has a draw function (it may
// paint anything) damages its old and new extents; glass over damage is composed again as a whole.
#include <algorithm>
#include <cmath>
#include <functional>

#include "kit/assets.h"
#include "kit/paint_cache.h"
#include "kit/scene.h"
#include "kit/text.h"
#include "kit/window.h"

namespace kit {

namespace {

// Appends the bytes of each value to the look being hashed.
template <class... T>
void put(std::string& look, const T&... values) {
    (look.append(reinterpret_cast<const char*>(&values), sizeof(T)), ...);
}

void putText(std::string& look, std::string_view s) {
    put(look, s.size());
    look.append(s);
}

// Window logical pixels, rounded outward with one pixel to spare: antialiased edges, and device
// pixels that straddle the edge at a fractional scale.
QRect outward(Rect r) {
    if (r.empty()) return {};
    const int x0 = static_cast<int>(std::floor(r.x)) - 1, y0 = static_cast<int>(std::floor(r.y)) - 1;
    const int x1 = static_cast<int>(std::ceil(r.right())) + 1, y1 = static_cast<int>(std::ceil(r.bottom())) + 1;
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

Rect unite(Rect a, Rect b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    const float x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return {x, y, std::max(a.right(), b.right()) - x, std::max(a.bottom(), b.bottom()) - y};
}

Rect inflate(Rect r, float m) {
    return {r.x - m, r.y - m, r.w + 2 * m, r.h + 2 * m};
}

}  // namespace

// Where the element's own painting may reach, in its own coordinates: its box, what text, a control's
// drawing or a draw function may overflow it by, its shadow and its focus ring.
Rect Scene::reachOf(const Node& n) {
    const Rect r = n.rect();
    Rect reach = inflate(r, 2);
    if (!n.text.empty() || !n.visibleText.empty()) {
        const bool wrapped = n.kind == Kind::Text && !n.singleLine;
        const float contentW = std::max(0.f, r.w - n.pad[1] - n.pad[3]);
        const float th = wrapped ? text_->wrappedHeight(n.text, n.effFont, n.effWeight, contentW)
                                 : text_->lineHeight(n.effFont, n.effWeight);
        const Rect lines = wrapped ? Rect{r.x, r.y + n.pad[0], r.w, th} : Rect{r.x, r.y + (r.h - th) / 2, r.w, th};
        reach = unite(reach, inflate(lines, n.effFont / 2 + 2));
    }
    if (n.kind == Kind::Toggle || n.kind == Kind::Checkbox)  // the track and the box keep their size
        reach = unite(reach, inflate({r.x, r.y + r.h / 2 - 9, std::max(r.w, 32.f), 18}, 2));
    if (n.shadow >= 0) {
        const Shadow& s = shadows_[static_cast<std::size_t>(n.shadow)];
        const float m = s.blur + s.spread + 2;
        reach = unite(reach, {r.x + s.x - m, r.y + s.y - m, r.w + 2 * m, r.h + 2 * m});
    }
    if (n.draw >= 0) reach = unite(reach, inflate(r, n.drawOverflow + 2));
    if (n.id == focus_ && focusVisible_) reach = inflate(unite(reach, r), 6);
    return reach;
}

// The look: every input of the element's own painting. Children have their own.
std::uint64_t Scene::lookOf(const Node& n, std::string& look, bool& always) {
    look.clear();
    put(look, n.kind, n.pos, n.size, n.pad, n.ws, n.wtx, n.wty, n.visual, n.clip, n.effOpacity, n.effDisabled);
    put(look, n.background, n.borderWidth, n.borderColor, n.radius, n.effColor, n.effFont, n.effWeight);
    put(look, n.singleLine, n.checked, n.center[0]);
    putText(look, n.text);
    putText(look, n.visibleText);
    if (n.shadow >= 0) put(look, shadows_[static_cast<std::size_t>(n.shadow)]);
    bool washes = n.kind == Kind::Button;
    if (n.glass >= 0) {
        const Glass& g = glasses_[static_cast<std::size_t>(n.glass)];
        put(look, g.style, g.tint, g.interactive, g.preferNative);
        washes = washes || (g.interactive && !n.effDisabled);
    }
    if (washes) put(look, hoveredId(n.id), pressedId(n.id));
    if (n.image >= 0) put(look, images_[static_cast<std::size_t>(n.image)].id());
    put(look, n.id == focus_ && focusVisible_);
    if (n.kind == Kind::Toggle) {
        const ElementState* st = stateOf(n.id);
        put(look, st ? st->thumb : -2.f);
    }
    if (n.isScroll()) {
        const auto thumb = thumbShown(n);
        put(look, thumb.has_value());
        if (thumb) put(look, thumb->rect, thumb->active);
    }
    if (n.kind == Kind::Spinner) put(look, spinnerAngle());
    always = n.draw >= 0;  // a draw function may paint anything, the clock included
    return std::hash<std::string_view>{}(look);
}

namespace {

// Joins rectangles that overlap or touch until none do; too many become their bounding rectangle.
// Each rectangle is painted in a pass of its own, under a plain rectangular clip.
void join(std::vector<QRect>& rects) {
    constexpr std::size_t maxPasses = 16;
    const auto bounding = [&] {
        QRect all;
        for (const QRect& r : rects) all |= r;
        rects.assign(1, all);
    };
    if (rects.size() > 4 * maxPasses) bounding();
    for (bool joined = true; joined;) {
        joined = false;
        for (std::size_t i = 0; i < rects.size() && !joined; ++i)
            for (std::size_t j = i + 1; j < rects.size() && !joined; ++j)
                if (rects[i].adjusted(-1, -1, 1, 1).intersects(rects[j])) {
                    rects[i] |= rects[j];
                    rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
                    joined = true;
                }
    }
    if (rects.size() > maxPasses) bounding();
}

}  // namespace

// The rectangles of the frame to paint again, in window logical pixels, apart from one another; the
// whole surface when something every element depends on changed.
std::vector<QRect> Scene::findDamage(bool whole) {
    const QRect surface(0, 0, static_cast<int>(std::ceil(size_.w)), static_cast<int>(std::ceil(size_.h)));
    std::unordered_map<Id, PaintRecord> now;
    now.reserve(nodes_.size());
    extents_.assign(nodes_.size(), QRect());
    std::vector<QRect> damage;
    std::string look;
    for (std::uint32_t i = 0; i < nodes_.size(); ++i) {
        const Node& n = nodes_[i];
        if (!n.visual.empty()) {
            const Rect reach = reachOf(n);
            const Rect world{reach.x * n.ws + n.wtx, reach.y * n.ws + n.wty, reach.w * n.ws, reach.h * n.ws};
            extents_[i] = outward(world.intersect(n.clip)) & surface;
        }
        bool always = false;
        // an element scrolled out of sight paints nothing: it has no look until it shows again
        const PaintRecord rec{n.visual.empty() ? 0 : lookOf(n, look, always), extents_[i]};
        if (!now.emplace(n.id, rec).second) whole = true;  // two elements with one identity
        const auto before = painted_.find(n.id);
        if (always || before == painted_.end() || before->second.look != rec.look ||
            before->second.extent != rec.extent) {
            damage.push_back(rec.extent);
            if (before != painted_.end()) damage.push_back(before->second.extent);
        }
    }
    for (const auto& [id, rec] : painted_)
        if (!now.contains(id)) damage.push_back(rec.extent);  // gone
    painted_ = std::move(now);
    if (whole) return {surface};
    std::erase_if(damage, [&](QRect& r) { return (r &= surface).isEmpty(); });
    join(damage);
    // Glass blurs what lies beneath all of it: damage under a part composes the whole again, in one pass.
    for (bool grew = true; grew;) {
        grew = false;
        for (std::uint32_t i = 0; i < nodes_.size() && !grew; ++i) {
            const QRect e = extents_[i];
            if (nodes_[i].glass < 0 || e.isEmpty()) continue;
            const bool under = std::ranges::any_of(damage, [&](QRect d) { return d.intersects(e); });
            const bool inside = std::ranges::any_of(damage, [&](QRect d) { return d.contains(e); });
            if (under && !inside) {
                damage.push_back(e);
                join(damage);
                grew = true;
            }
        }
    }
    return damage;
}

}  // namespace kit
