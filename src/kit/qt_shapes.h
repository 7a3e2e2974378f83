#pragma once
// Kit rectangles and rounded shapes as Qt geometry, for the code that paints with Qt.
#include <QPainterPath>
#include <QRectF>

#include "kit/geometry.h"

namespace kit {

inline QRectF qr(Rect r) {
    return QRectF(r.x, r.y, r.w, r.h);
}

// `r` with each corner rounded by its radius; radii larger than half the shorter side are clamped.
QPainterPath roundedPath(Rect r, Corners c);

}  // namespace kit
