// The small looping drawing shown while no Axure preview is found: a design tool's window whose Preview
// button is clicked by a mouse pointer.
#pragma once

#include "kit/ui.h"
#include "ui/theme.h"

namespace ui {

// Adds the drawing: a box filling the width, 124 high. It animates from the frame time (one cycle every
// 3.8 s) and stands still, on the pressed button, under reduced motion.
void previewGuide(kit::Ui& ui, const palette& p);

// The drawing at phase `tau` (0 to 1 over a cycle) into `r`.
void paintPreviewGuide(kit::Painter& painter, kit::Rect r, double tau, const palette& p);

}  // namespace ui
