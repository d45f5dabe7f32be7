// The activity lights: red from a note until its object rested a quarter
// second, then the idle colour.
#include "app/main_window/activity_lights.h"

#include <QComboBox>
#include <QTest>

#include "engine/light_hold.h"
#include "resources/control_ids.h"
#include "tests/app/window_fixture.h"

namespace tarvel {
namespace {

class ActivityLightsTest : public WindowTest {};

TEST_F(ActivityLightsTest,
       ANoteLightsItsPanelRedUntilItsObjectRestsAQuarterSecond) {
  // The hold is kept in microseconds, while run_ms counts milliseconds.
  constexpr int kHoldMs = static_cast<int>(kLightHoldUs / 1000);
  open_window();
  click(kIdStart);
  // The tick is called by hand, so the lights are painted once without waiting for the real timer.
  window().timer_tick();
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(window().light_widget(k)->shown(), LightColour::Idle);

  ASSERT_TRUE(play_until_note(2, 72));
  click(kIdStop);  // no further notes
  deliver_posted_events();
  EXPECT_EQ(window().light_widget(2)->shown(), LightColour::Red);
  EXPECT_EQ(window().light_widget(1)->shown(), LightColour::Idle);
  // With a quarter second of hold this runs 245 ms, just short of the end. The 10 ms below bring
  // the total to 255, just past it, so the two checks pin the change to a narrow span.
  backend_.run_ms(kHoldMs - 5);
  deliver_posted_events();
  EXPECT_EQ(window().light_widget(2)->shown(), LightColour::Red);
  backend_.run_ms(10);
  deliver_posted_events();
  EXPECT_EQ(window().light_widget(2)->shown(), LightColour::Idle);
  EXPECT_EQ(objects_[2].played, 0);
}

// The light timer paints the idle lights once; after that only the
// engine's post wakes the window to light a panel.
TEST_F(ActivityLightsTest, TheEnginesPostWakesTheWindowForANote) {
  open_window();
  click(kIdStart);
  QTest::qWait(3 * kLightTimerMs);
  ASSERT_EQ(window().light_widget(0)->shown(), LightColour::Idle);
  ASSERT_TRUE(play_until_note(0, 60));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return window().light_widget(0)->shown() == LightColour::Red; },
      1000));
}

TEST_F(ActivityLightsTest, EachLightSitsCentredBelowItsLengthList) {
  open_window();
  for (int k = 0; k < 4; ++k) {
    const QRect list_rect = list(kIdLengthList + k)->geometry();
    const QRect light = window().light_widget(k)->geometry();
    // QRect::bottom() is the last row inside the list, so 1 more is the first row below it and 4
    // is the gap.
    EXPECT_EQ(light.top(), list_rect.bottom() + 1 + 4);
    EXPECT_EQ(light.height(), 8);
    EXPECT_TRUE(light.width() == 8 || light.width() == 9);
    EXPECT_LE(std::abs(light.center().x() - list_rect.center().x()), 1);
  }
}

TEST(LightRect, EightOrNinePixelsWideByTheListsWidth) {
  // The list's middle is 10 + 35 = 45, and half of 8 to its left gives 41; the top is 20 + 22 + 4
  // = 46. At width 71 the middle is 45.5, and a light of 9 from 41 has the same middle.
  EXPECT_EQ(light_rect_below(QRect(10, 20, 70, 22)), QRect(41, 46, 8, 8));
  EXPECT_EQ(light_rect_below(QRect(10, 20, 71, 22)), QRect(41, 46, 9, 8));
}

TEST(ActivityLightsLogic, EachLightShowsItsObjectsPlayedFlag) {
  ArpObject* objects = get_pointer_to_arp_note_data_in_dll();
  ActivityLights lights;
  objects[0].played = 1;
  objects[3].played = 0;
  lights.update(objects);
  EXPECT_EQ(lights.colour(0), LightColour::Red);
  EXPECT_EQ(lights.colour(3), LightColour::Idle);
  objects[0].played = 0;
  lights.update(objects);
  EXPECT_EQ(lights.colour(0), LightColour::Idle);
}

TEST_F(ActivityLightsTest,
       IdleLightsAreGrayUnderTheNewerLookAndWhiteUnderTheOlder) {
  open_window();
  // A light shows no colour before its first update, so the tick must precede the grab.
  window().timer_tick();
  const QImage idle_w95 = window().light_widget(0)->grab().toImage();
  EXPECT_EQ(idle_w95.pixelColor(2, 2), QColor(192, 192, 192));
  close_window();

  MainWindowOptions older;
  // 3 in the low byte and 10 in the next make 2563, for which the older look is chosen.
  older.variant = choose_variant(3 | (10 << 8));
  open_window(older);
  window().timer_tick();
  const QImage idle_w31 = window().light_widget(0)->grab().toImage();
  EXPECT_EQ(idle_w31.pixelColor(2, 2), QColor(255, 255, 255));
}

}  // namespace
}  // namespace tarvel
