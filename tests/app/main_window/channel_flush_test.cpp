// Choosing a channel silences every active object first, so the notes that
// sound end on the channel they were played on.
#include <QComboBox>

#include "resources/control_ids.h"
#include "tests/app/window_fixture.h"

namespace tarvel {
namespace {

class ChannelFlushTest : public WindowTest {};

TEST_F(ChannelFlushTest,
       ChoosingAChannelFlushesEveryActiveObjectOnItsOldChannel) {
  open_window();
  click(kIdStart);
  ASSERT_TRUE(play_until_note(0, 60));
  ASSERT_TRUE(play_until_note(1, 67));
  ASSERT_GT(objects_[0].note_count, 0);
  ASSERT_GT(objects_[1].note_count, 0);
  backend_.clear_sent();

  choose(kIdChannelList, 5);  // panel 0 to "MIDI Ch 5"

  EXPECT_EQ(objects_[0].channel, 4);
  EXPECT_EQ(objects_[0].note_count, 0);
  EXPECT_EQ(objects_[1].note_count, 0);
  bool ended_on_0 = false;
  bool ended_on_1 = false;
  for (uint32_t message : backend_.sent_messages()) {
    ended_on_0 = ended_on_0 || is_note_end(message, 0);
    ended_on_1 = ended_on_1 || is_note_end(message, 1);
    EXPECT_NE(message & 0x0F, 4u) << std::hex << message;
  }
  EXPECT_TRUE(ended_on_0);
  EXPECT_TRUE(ended_on_1);
}

TEST_F(ChannelFlushTest, TheListShowsTheNewChannel) {
  open_window();
  choose(kIdChannelList + 2, 0);
  EXPECT_EQ(objects_[2].channel, -1);
  EXPECT_EQ(list(kIdChannelList + 2)->currentIndex(), 0);
  choose(kIdChannelList + 2, 10);
  EXPECT_EQ(objects_[2].channel, 9);
}

}  // namespace
}  // namespace tarvel
