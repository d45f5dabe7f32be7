// Chosen ports that go and come back while the program runs: the window
// hears of it from the platform, takes the device lists afresh and follows
// its ports by name, on the real engine and the test backend.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <algorithm>

#include "app/midi_setup/chosen_ports.h"
#include "app/midi_setup/midi_setup_dialog.h"
#include "resources/control_ids.h"
#include "tests/app/window_fixture.h"

namespace tarvel {
namespace {

constexpr int kChannel = 0;
constexpr int kKey = 60;

class PortFollowTest : public WindowTest {
 protected:
  MissingPorts& missing() { return window().context().missing_ports; }

  // What a back-end does when the system's ports change, and the window
  // getting round to it.
  void ports_change() {
    ASSERT_TRUE(backend_.announce_port_change()) << "nobody watches";
    deliver_posted_events();
  }

  int count_calls(const std::string& call) const {
    const auto calls = backend_.calls();
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
  }
};

TEST_F(PortFollowTest, AnOutputThatGoesIsClosedAndReopenedWhenItComesBack) {
  open_window();
  ASSERT_TRUE(backend_.out_open(0));

  backend_.set_out_devices({"Other Out"});
  ports_change();
  EXPECT_FALSE(backend_.out_open(0)) << "the port that went stays open";
  EXPECT_EQ(data_.midi_out.load(), nullptr);
  EXPECT_EQ(data_.out_device, 0);
  EXPECT_EQ(missing()[PortRole::out], "Test Out");

  // Back, behind another port.
  backend_.set_out_devices({"Other Out", "Test Out"});
  ports_change();
  EXPECT_TRUE(backend_.out_open(1));
  EXPECT_FALSE(backend_.out_open(0));
  EXPECT_EQ(data_.out_device, 2);
  EXPECT_TRUE(missing()[PortRole::out].empty());

  click(kIdStart);
  ASSERT_TRUE(play_until_note(kChannel, kKey));
  for (const auto& sent : backend_.sent())
    EXPECT_EQ(sent.device_id, 1) << "a message went to another port";
}

TEST_F(PortFollowTest, AnInputThatGoesFlushesItsHeldKeysAndComesBack) {
  open_window();
  click(kIdStart);
  ASSERT_TRUE(play_until_note(kChannel, kKey));
  ASSERT_FALSE(objects_[0].is_empty());

  backend_.clear_sent();
  backend_.set_in_devices({});
  ports_change();
  EXPECT_FALSE(backend_.in_open(0));
  EXPECT_EQ(data_.in_device, 0);
  EXPECT_EQ(missing()[PortRole::in], "Test In");
  // The key can never be released now: the arpeggio ends, its note too.
  EXPECT_TRUE(objects_[0].is_empty());
  const auto sent = backend_.sent_messages();
  EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](uint32_t m) {
    return is_note_end(m, kChannel);
  })) << "the sounding note was not ended";
  backend_.clear_sent();
  backend_.run_ms(500);
  for (uint32_t message : backend_.sent_messages())
    EXPECT_FALSE(is_note_on(message, kChannel)) << "still playing";

  backend_.set_in_devices({"Test In"});
  ports_change();
  EXPECT_TRUE(backend_.in_started(0));
  EXPECT_EQ(data_.in_device, 1);
  EXPECT_TRUE(play_until_note(kChannel, kKey + 2));
}

TEST_F(PortFollowTest, APortThatStaysMovesItsIndexWithoutAReopen) {
  data_.sync_device = 1;  // the input carries the clock too
  open_window();
  const MidiInHandle input = data_.midi_in.load();
  const MidiOutHandle output = data_.midi_out.load();
  backend_.clear_calls();

  backend_.set_out_devices({"New Out A", "New Out B", "Test Out"});
  backend_.set_in_devices({"New In", "Test In"});
  ports_change();
  EXPECT_EQ(data_.out_device, 3);
  EXPECT_EQ(data_.in_device, 2);
  EXPECT_EQ(data_.sync_device, 2);
  EXPECT_EQ(data_.sync_is_input, 1);
  EXPECT_EQ(data_.midi_in.load(), input);
  EXPECT_EQ(data_.midi_out.load(), output);
  for (const auto& call : backend_.calls()) {
    EXPECT_EQ(call.find("_open"), std::string::npos) << call;
    EXPECT_EQ(call.find("_close"), std::string::npos) << call;
  }
  // MIDI Setup now lists the new ports.
  EXPECT_EQ(data_.out_caps_count, 4);
  EXPECT_STREQ(data_.in_caps[1].product_name, "New In");
}

TEST_F(PortFollowTest, APortThatComesBackButDoesNotOpenIsTriedAgain) {
  open_window();
  backend_.set_out_devices({});
  ports_change();
  ASSERT_EQ(missing()[PortRole::out], "Test Out");

  backend_.set_out_devices({"Test Out"});
  backend_.fail_out_open(0);
  ports_change();
  EXPECT_FALSE(backend_.out_open(0));
  EXPECT_EQ(missing()[PortRole::out], "Test Out") << "forgotten";
  EXPECT_TRUE(boxes_.empty()) << "nobody asked for this open";

  backend_.fail_out_open(0, false);
  ports_change();
  EXPECT_TRUE(backend_.out_open(0));
  EXPECT_EQ(data_.out_device, 1);
  EXPECT_TRUE(missing()[PortRole::out].empty());
}

TEST_F(PortFollowTest, ABurstOfChangesIsFollowedOnce) {
  open_window();
  backend_.clear_calls();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(backend_.announce_port_change());
  deliver_posted_events();
  // Each time the lists are built, the mapper is asked first.
  EXPECT_EQ(count_calls("midi_out_get_dev_caps -1"), 1);
}

QStringList entries(const QComboBox* list) {
  QStringList texts;
  for (int i = 0; i < list->count(); ++i) texts << list->itemText(i);
  return texts;
}

// Ports that come and go while MIDI Setup is open show in its lists at
// once; a choice the user made stays made while its port is there, and OK
// opens what the lists show.
TEST_F(PortFollowTest, MidiSetupsListsFollowThePortsWhileItIsOpen) {
  backend_.set_out_devices({"Test Out", "Synth B"});
  open_window();
  MidiSetupDialog dialog(data_, window().context(), &window());
  ASSERT_EQ(entries(dialog.out_list()),
            (QStringList{"No device", "Test Out", "Synth B"}));
  dialog.out_list()->setCurrentIndex(2);  // Synth B, not applied yet

  backend_.set_out_devices({"New Synth", "Test Out", "Synth B"});
  backend_.set_in_devices({"Test In", "New Keys"});
  ports_change();
  EXPECT_EQ(entries(dialog.out_list()),
            (QStringList{"No device", "New Synth", "Test Out", "Synth B"}));
  EXPECT_EQ(dialog.out_list()->currentText(), "Synth B");
  EXPECT_EQ(entries(dialog.in_list()),
            (QStringList{"No device", "Test In", "New Keys"}));
  EXPECT_EQ(entries(dialog.sync_list()), entries(dialog.in_list()));
  EXPECT_EQ(dialog.in_list()->currentText(), "Test In");
  EXPECT_EQ(dialog.sync_list()->currentText(), "No device");

  // The input in use goes: the list shows it missing.
  backend_.set_in_devices({"New Keys"});
  ports_change();
  EXPECT_EQ(entries(dialog.in_list()),
            (QStringList{"No device", "New Keys", "(missing) Test In"}));
  EXPECT_EQ(dialog.in_list()->currentText(), "(missing) Test In");

  QTest::mouseClick(dialog.ok_button(), Qt::LeftButton);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(data_.out_device, 3);
  EXPECT_TRUE(backend_.out_open(2)) << "Synth B did not open";
  EXPECT_EQ(missing()[PortRole::in], "Test In");
}

TEST_F(PortFollowTest, TheWatchEndsWithTheEngine) {
  open_window();
  EXPECT_EQ(count_calls("watch_ports on"), 1);
  close_window();
  EXPECT_FALSE(backend_.announce_port_change());
}

}  // namespace
}  // namespace tarvel
