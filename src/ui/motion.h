// The easing curves of the screens' animations and the way they move an element after layout.
#pragma once

#include <algorithm>

#include "kit/ui.h"

namespace ui {

inline double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }
// Fast at first, settling softly: 1 − (1 − x)³ on x clamped to 0..1.
inline double easeOutCubic(double x) {
    const double u = 1 - clamp01(x);
    return 1 - u * u * u;
}
// Overshoots a little before it settles: 1 + 2.70158·(x − 1)³ + 1.70158·(x − 1)² on x clamped to 0..1.
inline double easeOutBack(double x) {
    const double u = clamp01(x) - 1;
    return 1 + 2.70158 * u * u * u + 1.70158 * u * u;
}

// Scales `el` by `scale` about its centre and moves it by `offset` window pixels, after layout. The kit
// moves an element before scaling it about its centre, so the move it is given is the offset divided
// by the scale.
inline kit::El& moveAfterLayout(kit::El& el, double scale, kit::Point offset) {
    const float s = static_cast<float>(scale);
    return el.scale(s).translate(offset.x / s, offset.y / s);
}

}  // namespace ui
