// The screen of a running upload batch: the progress ring, the current step and the cancel button. The
// reported progress arrives in coarse jumps; the ring shows it eased, and a successful batch plays a
// short finishing animation (the ring fills, turns green, shows a check and lifts) before the result
// screen takes over from the ring's place.
#pragma once

#include <string>

#include "app/desktop.h"
#include "kit/ui.h"
#include "ui/theme.h"

namespace ui {

// What the ring shows in a frame: the fraction (negative while the amount of work is unknown) and how
// far the finishing animation is (0 to 1; 0 outside it).
struct shownProgress {
    double fraction = 0;
    double finish = 0;
};

// One easing step, called once per frame by `progressView`. The shown fraction chases the reported
// one: a rise is eased (faster while finishing), a drop shows at once, and a frame that comes 0.25 s or
// more after the last one advances nothing, so the ring never jumps after a stall. While finishing it
// asks for frames until at least 0.4 s have passed and the ring is full (or 1 s has passed, when
// frames come too far apart to fill it), then switches `page` to "result" and sets `resultEnterAt`. Under reduced motion, or without a smoothing time, the reported
// fraction shows as it is and a finished batch switches at once, without the result screen's entry
// animation.
shownProgress smoothProgress(kit::Ui& ui, app::desktop& d);

// The line under the title: the cancellation, the saving stage or the batch's current step (which is
// "上传完成" while the finishing animation plays).
std::string progressStatus(const app::desktop& d);

// The percentage printed in the ring: the fraction rounded to a whole percent, exact halves to the even
// neighbour ("12%" for 0.125, "100%" for 0.996).
std::string progressPercent(double fraction);

void progressView(kit::Ui& ui, app::desktop& d, const palette& p);

}  // namespace ui
