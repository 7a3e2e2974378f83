/*
 * Clicks a labelled button in a small column laid out by a harness, then checks that its handler
 * ran once and the harness is idle.
 */
#include <gtest/gtest.h>
#include "kit/harness.h"
using namespace kit;
TEST(Smoke, Basic) {
  int clicks = 0;
  Harness h([&](Ui& ui) {
    ui.column().fill().padding(16).gap(8)([&] {
      ui.text("你好，世界 Hello").fontSize(16).weight(Weight::Semibold);
      if (ui.button("Press").label("press").clicked()) ++clicks;
      ui.row().fillWidth().gap(8)([&] { ui.text("a").grow(1); ui.text("b"); });
    });
  });
  auto f = h.find(Query::label("press"));
  // Stops the test here, since the next line dereferences f.
  ASSERT_TRUE(f);
  printf("%f %f %f %f\n", f->bounds.x, f->bounds.y, f->bounds.w, f->bounds.h);
  h.click(Query::label("press"));
  EXPECT_EQ(clicks, 1);
  h.savePng("/tmp/smoke.png");
  EXPECT_TRUE(h.idle());
}
