// A saved window position that no screen shows any more opens the window
// on the primary screen; one that a screen shows even in part is kept.
#include "app/main_window/window_placement.h"

#include <gtest/gtest.h>

namespace tarvel {
namespace {

struct PlacementCase {
  const char* name;
  QPoint wanted;
  QPoint expected;
};

TEST(WindowPlacement, APositionOffEveryScreenMovesOntoThePrimaryScreen) {
  // Two screens side by side; the primary one's panel takes its top 30.
  const QRect primary(0, 30, 1920, 1050);
  const QRect second(1920, 0, 1280, 1024);
  const QSize window(600, 400);
  const PlacementCase cases[] = {
      {"on the primary screen", {200, 100}, {200, 100}},
      {"on the second screen", {2500, 300}, {2500, 300}},
      {"mostly left of the primary screen", {-590, 100}, {-590, 100}},
      {"across both screens", {1700, 500}, {1700, 500}},
      {"on a third screen that is gone", {3300, 200}, {0, 30}},
      {"far left", {-5000, 100}, {0, 30}},
      {"below every screen", {100, 1100}, {0, 30}},
      {"above every screen", {100, -400}, {0, 30}},
      {"just past the second screen's right edge", {3200, 0}, {0, 30}},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(visible_position(c.wanted, window, {primary, second}, primary),
              c.expected);
  }
}

}  // namespace
}  // namespace tarvel
