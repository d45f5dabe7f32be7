// Sync Source: External stops a running engine; Internal starts nothing.
#include <QLineEdit>
#include <QScrollBar>

#include "resources/control_ids.h"
#include "tests/app/window_fixture.h"

namespace tarvel {
namespace {

class SyncSourceTest : public WindowTest {};

TEST_F(SyncSourceTest, ExternalWhileRunningStopsFlushesAndShowsStop) {
  open_window();
  click(kIdStart);
  ASSERT_EQ(data_.stopped, 0);
  // A note has to be sounding before the click, or the checks below for a note count of 0 and a
  // note end would show nothing about stopping.
  ASSERT_TRUE(play_until_note(0, 60));
  // With the record emptied here, a note end found later can only have been sent because of the
  // click on External.
  backend_.clear_sent();

  click(kIdExternal);

  EXPECT_EQ(data_.external_sync, 1);
  EXPECT_EQ(data_.stopped, 1);
  EXPECT_TRUE(checked(kIdStop));
  EXPECT_FALSE(checked(kIdStart));
  EXPECT_TRUE(checked(kIdExternal));
  EXPECT_FALSE(checked(kIdInternal));
  EXPECT_FALSE(scroll_bar()->isEnabled());
  EXPECT_FALSE(edit(kIdTempoEdit)->isEnabled());
  EXPECT_EQ(objects_[0].note_count, 0);
  bool note_ended = false;
  for (uint32_t message : backend_.sent_messages())
    note_ended = note_ended || is_note_end(message, 0);
  EXPECT_TRUE(note_ended);
}

TEST_F(SyncSourceTest,
       InternalEnablesTheTempoControlsAndLeavesTheEngineStopped) {
  open_window();
  click(kIdStart);
  // External has already stopped the engine at this point, so the test shows that going back to
  // Internal gives the tempo controls back but does not resume playing.
  click(kIdExternal);
  click(kIdInternal);
  EXPECT_EQ(data_.external_sync, 0);
  EXPECT_EQ(data_.stopped, 1);
  EXPECT_TRUE(checked(kIdStop));
  EXPECT_TRUE(checked(kIdInternal));
  EXPECT_FALSE(checked(kIdExternal));
  EXPECT_TRUE(scroll_bar()->isEnabled());
  EXPECT_TRUE(edit(kIdTempoEdit)->isEnabled());
}

TEST_F(SyncSourceTest, ExternalWhileStoppedOnlyGreysTheTempo) {
  open_window();
  backend_.clear_sent();
  click(kIdExternal);
  EXPECT_EQ(data_.stopped, 1);
  EXPECT_TRUE(checked(kIdStop));
  EXPECT_FALSE(scroll_bar()->isEnabled());
}

TEST_F(SyncSourceTest, AWindowOpenedUnderExternalSyncGreysTheTempo) {
  // Set before the window opens, with no click on External: the buttons and the greyed controls
  // must come from the stored setting.
  data_.external_sync = 1;
  open_window();
  EXPECT_TRUE(checked(kIdExternal));
  EXPECT_FALSE(scroll_bar()->isEnabled());
  EXPECT_FALSE(edit(kIdTempoEdit)->isEnabled());
}

TEST_F(SyncSourceTest, StopSilencesWhatIsPlaying) {
  open_window();
  click(kIdStart);
  ASSERT_TRUE(play_until_note(1, 64));
  // As for External above, only what Stop itself sends may count as the note end.
  backend_.clear_sent();
  click(kIdStop);
  EXPECT_EQ(data_.stopped, 1);
  EXPECT_EQ(objects_[1].note_count, 0);
  bool note_ended = false;
  for (uint32_t message : backend_.sent_messages())
    note_ended = note_ended || is_note_end(message, 1);
  EXPECT_TRUE(note_ended);
}

}  // namespace
}  // namespace tarvel
