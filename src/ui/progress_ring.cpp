/*
 * Draws a round progress indicator whose look is worked out afresh in each frame from the shown
 * fraction, the finishing share and a cyclic phase. The element function places it, stores its
 * rectangle in the shared desktop state for the result screen's badge and hands the phase to the
 * painter, which strokes the polyline of the arc function. A negative fraction means an unknown
 * amount of work and selects the turning arc and the cloud.
 */
#include "ui/progress_ring.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kit/window.h"
#include "ui/motion.h"
#include "ui/widgets.h"

namespace ui {

namespace {

constexpr double cycleMs = 2600;
constexpr double stillPhase = 0.35;  // under reduced motion
constexpr float radius = 52, stroke = 6;
constexpr double tau = 2 * std::numbers::pi;

kit::Point onCircle(kit::Point c, double r, double angle) {
    return {static_cast<float>(c.x + r * std::cos(angle)), static_cast<float>(c.y + r * std::sin(angle))};
}
kit::Color at(kit::Color c, double k) { return c.scaleAlpha(static_cast<float>(k)); }

}  // namespace

kit::Path progressArc(kit::Point centre, double start, double sweep) {
    // A full turn gives 64 chords and a quarter turn 16; the floor of 4 keeps a tiny sweep from
    // collapsing into a single chord.
    const int n = std::max(static_cast<int>(std::ceil(64 * sweep / tau)), 4);
    kit::Path path;
    path.moveTo(onCircle(centre, radius, start));
    for (int i = 1; i <= n; ++i) path.lineTo(onCircle(centre, radius, start + sweep * i / n));
    return path;
}

void paintProgressRing(kit::Painter& g, kit::Rect box, shownProgress shown, double phase, kit::Color ring) {
    const kit::Point c = box.center();
    const double omega = tau * phase;
    const double glow = 0.5 + 0.5 * std::sin(omega);
    const double p = shown.finish;
    g.fillCircle(c, static_cast<float>(62 + 4 * glow), at(ring, 0.06 + 0.05 * glow));
    // The track lies under the arc: the kit strokes a rounded rectangle inside its edge, so the square
    // is grown by half the stroke to centre the stroke on the arc's circle.
    const float out = radius + stroke / 2;
    g.strokeRect({c.x - out, c.y - out, 2 * out, 2 * out}, stroke, at(ring, 0.14), {out, out, out, out});

    const bool known = shown.fraction >= 0;
    // A known fraction grows from twelve o'clock. An unknown one breathes between 0.12 and 0.44 of
    // a turn while its start goes round once per cycle.
    const double sweep = known ? tau * clamp01(shown.fraction) : tau * (0.28 + 0.16 * std::sin(omega));
    const double start = known ? -std::numbers::pi / 2 : omega - std::numbers::pi / 2;
    if (sweep > 0.01) {
        g.strokePath(progressArc(c, start, sweep), stroke, ring);
        // The head fades over finish 0.4 to 0.8, so at 0.6 it has half its strength.
        const double head = p > 0.4 ? 1 - clamp01((p - 0.4) / 0.4) : 1;
        if (head > 0.01) {
            const kit::Point end = onCircle(c, radius, start + sweep);
            g.fillCircle(end, static_cast<float>(7 + 2 * glow), at(ring, 0.24 * head));
            g.fillCircle(end, 4, at(ring, head));
        }
    }
    if (p < 0.6)
        g.fillCircle(onCircle(c, 63, omega - std::numbers::pi / 2), 2.5f,
                     at(ring, (0.35 + 0.35 * glow) * (1 - clamp01(p / 0.6))));
}

void progressRing(kit::Ui& ui, app::desktop& d, shownProgress shown, const palette& p, kit::Color ring,
                  std::string_view status) {
    const bool still = ui.reducedMotion();
    if (!still) ui.animate(30);
    kit::El box = ui.box().size(progressRingSide, progressRingSide).shrink(0).center();
    if (shown.finish > 0 && !still) {
        const double e = easeOutCubic(shown.finish);
        moveAfterLayout(box, 1 + (0.86 - 1) * e, {0, static_cast<float>(-28 * e)});
    }
    // Without a layout the width is 0 and the stored rectangle stays as it was. Subtracting the
    // window's origin turns screen coordinates into window coordinates.
    if (const kit::Rect r = box.screenBounds(); r.w > 0) {
        const kit::Point origin = ui.window().screenOrigin();
        d.progressRingRect = {r.x - origin.x, r.y - origin.y, r.w, r.h};
    }
    box.progressBar(shown.fraction).label("上传进度").description(status);
    box.draw([shown, still, ring](kit::Painter& g, kit::Rect r) {
        // At 6.5 s the remainder of 6500 by 2600 is 1300, which gives phase 0.5.
        const double phase = still ? stillPhase : std::fmod(g.time() * 1000, cycleMs) / cycleMs;
        paintProgressRing(g, r, shown, phase, ring);
    });
    const double f = shown.fraction, fin = shown.finish;
    box([&] {
        if (f < 0) {
            ic(ui, "upload-cloud-2-line", 28).color(ring);
        } else if (fin >= 0.45) {
            // The percentage has faded out at finish 0.45 (0.25 · 4 = 1), just when the check mark
            // takes its place at half size; the mark is opaque from 0.8 on.
            const double grow = 0.5 + 0.5 * easeOutBack((fin - 0.45) / 0.55);
            ic(ui, "check-line", 34).color(ring).scale(static_cast<float>(grow)).opacity(
                static_cast<float>(clamp01((fin - 0.45) / 0.35)));
        } else {
            kit::El percent = ui.text(progressPercent(f)).fontSize(26).weight(kit::Weight::Bold).color(p.text).singleLine();
            if (fin > 0.2) percent.opacity(static_cast<float>(1 - clamp01((fin - 0.2) * 4)));
        }
    });
}

}  // namespace ui
