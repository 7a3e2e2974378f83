// The large ring of the progress screen: a glowing track, the arc of the shown fraction with a bright
// head, a spark circling outside it and the percentage (or a cloud while the amount of work is
// unknown, a check mark at the end) in its centre.
#pragma once

#include "app/desktop.h"
#include "kit/paint.h"
#include "kit/ui.h"
#include "ui/progress_view.h"
#include "ui/theme.h"

namespace ui {

inline constexpr float progressRingSide = 152;

// The ring element of `shown` in `ring` colour. It is a progress bar to screen readers, described by
// `status`; outside reduced motion it keeps frames coming at 30 a second and, while finishing,
// shrinks and lifts. Its on-screen bounds go to `d.progressRingRect` for the result screen's badge.
void progressRing(kit::Ui& ui, app::desktop& d, shownProgress shown, const palette& p, kit::Color ring,
                  std::string_view status);

// Paints the ring's glow, track, arc, head and spark around the centre of `box` at `phase` (0 to 1 of
// the 2.6 s cycle of the glow, the spark and the turning arc).
void paintProgressRing(kit::Painter& g, kit::Rect box, shownProgress shown, double phase, kit::Color ring);

// The arc as drawn: n + 1 points on the circle of radius 52 around `centre`, from `start` clockwise
// over `sweep` radians, n = max(⌈64·sweep / 2π⌉, 4).
kit::Path progressArc(kit::Point centre, double start, double sweep);

}  // namespace ui
