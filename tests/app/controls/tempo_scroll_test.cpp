// The tempo scroll bar: each action, through the real scroll bar, moves
// the tempo by the scroll code table and keeps it in 25 to 250 BPM.
#include <QLineEdit>
#include <QScrollBar>

#include "engine/tempo.h"
#include "resources/control_ids.h"
#include "tests/app/window_fixture.h"

namespace tarvel {
namespace {

// Both tempos are in hundredths of a BPM, while the scroll bar and the edit show whole BPM.
struct ScrollBarCase {
  int16_t from;
  QAbstractSlider::SliderAction action;
  int16_t expected;
};

class TempoScrollTest : public WindowTest {};

TEST_F(TempoScrollTest, EachScrollActionFollowsTheTable) {
  using A = QAbstractSlider;
  const ScrollBarCase cases[] = {
      {12000, A::SliderSingleStepSub, 11900},
      {12000, A::SliderSingleStepAdd, 12100},
      {12000, A::SliderPageStepSub, 11400},
      {12000, A::SliderPageStepAdd, 12600},
      {24700, A::SliderPageStepAdd, 25000},
      {2500, A::SliderSingleStepSub, 2500},
      {2700, A::SliderPageStepSub, 2500},
      {25000, A::SliderSingleStepAdd, 25000},
      {12000, A::SliderToMinimum, 2500},
      {12000, A::SliderToMaximum, 25000},
      {12050, A::SliderSingleStepAdd, 12150},
  };
  open_window();
  for (const ScrollBarCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " action " << c.action);
    // Changing the data does not move the thumb, so the refresh puts the bar at this row's tempo
    // before the action runs. Without it the bar would still stand where the row before left it.
    set_tempo(data_, c.from);
    window().refresh_panels();
    scroll_bar()->triggerAction(c.action);
    EXPECT_EQ(data_.tempo_x100, c.expected);
    EXPECT_EQ(data_.tick_increment, tick_increment_for(c.expected));
    // The division drops the fraction: 12150 is stored in full but shown as 121.
    EXPECT_EQ(scroll_bar()->value(), c.expected / 100);
    EXPECT_EQ(edit(kIdTempoEdit)->text(), QString::number(c.expected / 100));
  }
}

TEST_F(TempoScrollTest, DraggingTheThumbChangesTheTempoAsItGoes) {
  open_window();
  // While the slider is held down, setSliderPosition acts as a drag, so the tempo has to follow at
  // each position and not just on release.
  scroll_bar()->setSliderDown(true);
  for (int bpm : {121, 150, 200}) {
    scroll_bar()->setSliderPosition(bpm);
    EXPECT_EQ(data_.tempo_x100, bpm * 100);
    EXPECT_EQ(edit(kIdTempoEdit)->text(), QString::number(bpm));
  }
  scroll_bar()->setSliderDown(false);
  // Letting go keeps the last position, 200 BPM.
  EXPECT_EQ(data_.tempo_x100, 20000);
}

TEST_F(TempoScrollTest, ShowingTheTempoDoesNotRoundIt) {
  // A tempo between two whole BPM shows feedback: if moving the thumb to 120 were taken for a
  // user's action, 12050 would become 12000.
  set_tempo(data_, 12050);
  open_window();
  window().refresh_panels();
  EXPECT_EQ(data_.tempo_x100, 12050);
  EXPECT_EQ(scroll_bar()->value(), 120);
}

TEST_F(TempoScrollTest, TheScrollBarSpansTheTempoRange) {
  open_window();
  EXPECT_EQ(scroll_bar()->minimum(), 25);
  EXPECT_EQ(scroll_bar()->maximum(), 250);
  EXPECT_EQ(scroll_bar()->orientation(), Qt::Horizontal);
}

}  // namespace
}  // namespace tarvel
