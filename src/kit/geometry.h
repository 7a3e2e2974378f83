/*
 * Small value types that compare member by member, with exact float equality. Rectangles are half
 * open, and inset and intersect give a zero size instead of a negative one.
 */
#pragma once
// Plain geometry in logical (device-independent) pixels.
#include <algorithm>
#include <cstdint>

namespace kit {

using Id = std::uint64_t;

struct Point {
    float x = 0, y = 0;
    friend bool operator==(Point, Point) = default;
};

struct Size {
    float w = 0, h = 0;
    friend bool operator==(Size, Size) = default;
};

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    float right() const { return x + w; }
    float bottom() const { return y + h; }
    Point center() const { return {x + w / 2, y + h / 2}; }
    // The right and bottom edges lie outside, so a point on the border of two adjoining rectangles
    // belongs to one of them only.
    bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < x + w && p.y < y + h; }
    Rect inset(float d) const { return {x + d, y + d, std::max(0.f, w - 2 * d), std::max(0.f, h - 2 * d)}; }
    bool empty() const { return w <= 0 || h <= 0; }
    Rect intersect(Rect o) const {
        const float l = std::max(x, o.x), t = std::max(y, o.y);
        const float r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
        // Spans 0 to 10 and 20 to 30 give l = 20 and r = 10, hence width 0, which empty() reports.
        return {l, t, std::max(0.f, r - l), std::max(0.f, b - t)};
    }
    friend bool operator==(Rect, Rect) = default;
};

struct Corners {
    float tl = 0, tr = 0, br = 0, bl = 0;
    bool uniform() const { return tl == tr && tr == br && br == bl; }
    bool zero() const { return tl == 0 && tr == 0 && br == 0 && bl == 0; }
    friend bool operator==(Corners, Corners) = default;
};

}  // namespace kit
