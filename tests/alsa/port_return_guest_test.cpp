// The program's window on our ALSA back-end in the guest of
// scripts/alsa-vm-run: ports named in the ports file open at the start,
// and a synth or keyboard client that goes and comes back (ALSA announces
// it) is reopened by itself, with nothing left sounding. The system's
// ports are other clients on the sequencer.
#include <gtest/gtest.h>

#include <memory>

#include "platform/system/system_backends.h"
#include "tests/alsa/seq_peer.h"
#include "tests/e2e/port_return_rig.h"

namespace tarvel::testing {
namespace {

using tarvel::test::SeqPeer;
using tarvel::test::short_message;

constexpr const char* kSynthClient = "tarvel-test-synth";
constexpr const char* kKeysClient = "tarvel-test-keys";
// Upper bound in microseconds, 2 ms, on the wait for one event within a single try of
// hear_note_ons(), so its condition is looked at again soon.
constexpr int64_t kPollUs = 2000;
constexpr int64_t kQuietUs = 200000;

class PortReturnOnAlsa : public ::testing::Test {
 protected:
  // The order matters: the back-end comes first, then both peers, and the window last, because the
  // program looks for the named ports when it starts. A failed ASSERT here keeps the test body
  // from running.
  void SetUp() override {
    platform::SystemOptions options;
    options.ports = platform::PortApi::alsa;
    options.synth = false;
    platform::install_system_backends(options);
    ASSERT_EQ(platform::system_status().ports, platform::PortApi::alsa)
        << "no sequencer: run this in the guest";
    synth_ = std::make_unique<SeqPeer>(kSynthClient);
    keys_ = std::make_unique<SeqPeer>(kKeysClient);
    // The names go in as out port, in port and a third left empty. The program's out is the
    // synth's input, and its in is the keyboard's output.
    window_ =
        start_program_with_ports({synth_->in_name(), keys_->out_name(), ""});
  }
  // The window goes while the peers and back-ends still exist. Left to the member destructors, it
  // would outlive uninstall_system_backends().
  void TearDown() override {
    window_.reset();
    synth_.reset();
    keys_.reset();
    platform::uninstall_system_backends();
  }

  // Status 0x90 presses the chord and 0x80 releases it. keys_ must not be null here.
  void play_chord(int status) {
    for (uint8_t key : kChord) keys_->send(short_message(status, key, 100));
  }
  // A timeout of 0 takes what is already waiting and returns at the first empty read.
  void take_what_arrived(Sounding& heard) {
    while (auto received = synth_->receive(0)) heard.add(received->message);
  }
  bool hear_note_ons(Sounding& heard, int more) {
    // The goal counts from what was heard before: with 5 note-ons in heard and more = 2, it waits
    // for 7. Note-offs met on the way are added too, so left_sounding() stays balanced.
    const int wanted = heard.note_ons + more;
    return wait_until([&] {
      if (auto received = synth_->receive(kPollUs))
        heard.add(received->message);
      return heard.note_ons >= wanted;
    });
  }
  // The keys are released before the stop and the flush. Collecting until 200 ms of silence lets
  // late note-offs count, which a check of left_sounding() right after the flush would miss.
  void release_and_stop(Sounding& heard) {
    play_chord(0x80);
    DllData& data = *get_pointer_to_dll_data();
    data.stopped = 1;
    FlushArpNoteBuffer_in_dll();
    run_events_for(100);
    for (const auto& received : synth_->receive_until_quiet(kQuietUs))
      heard.add(received.message);
  }

  AnsweredBoxes boxes_;
  std::unique_ptr<SeqPeer> synth_;
  std::unique_ptr<SeqPeer> keys_;
  std::unique_ptr<MainWindow> window_;
};

TEST_F(PortReturnOnAlsa, ThePortsNamedInThePortsFileOpenAtTheStart) {
  const DllData& data = *get_pointer_to_dll_data();
  EXPECT_EQ(entry_name(list_names(data, PortRole::out), data.out_device),
            synth_->in_name());
  EXPECT_EQ(entry_name(list_names(data, PortRole::in), data.in_device),
            keys_->out_name());
  EXPECT_NE(data.midi_out.load(), nullptr);
  EXPECT_NE(data.midi_in.load(), nullptr);
  // The front() on the right is evaluated only when the check fails, that is, when there is a text
  // to show.
  EXPECT_TRUE(boxes_.texts.empty()) << boxes_.texts.front();
}

TEST_F(PortReturnOnAlsa, ASynthThatGoesAndComesBackPlaysAgainWithNothingStuck) {
  DllData& data = *get_pointer_to_dll_data();
  data.stopped = 0;
  play_chord(0x90);
  Sounding before;
  ASSERT_TRUE(hear_note_ons(before, 2)) << "the arpeggio does not play";

  // Copied now, since synth_ is null after the reset.
  const std::string name = synth_->in_name();
  synth_.reset();
  ASSERT_TRUE(wait_until([&] { return data.midi_out.load() == nullptr; }))
      << "the port that went is still open";
  EXPECT_EQ(window_->context().missing_ports[PortRole::out], name);

  synth_ = std::make_unique<SeqPeer>(kSynthClient);
  ASSERT_TRUE(wait_until([&] { return data.midi_out.load() != nullptr; }))
      << "the port that came back is not reopened";
  // A fresh count for the new peer: notes cut off by the loss stay in before. No key is pressed
  // again, so these note-ons come from the chord still held.
  Sounding after;
  ASSERT_TRUE(hear_note_ons(after, 3)) << "no notes after the return";
  release_and_stop(after);
  EXPECT_EQ(after.left_sounding(), 0);
}

TEST_F(PortReturnOnAlsa, KeysThatGoEndTheArpeggioAndPlayAgainWhenBack) {
  DllData& data = *get_pointer_to_dll_data();
  data.stopped = 0;
  play_chord(0x90);
  Sounding heard;
  ASSERT_TRUE(hear_note_ons(heard, 2));

  // The keyboard vanishes without sending any note-off, so the program has to end the held chord
  // by itself.
  keys_.reset();
  ASSERT_TRUE(wait_until([&] { return data.midi_in.load() == nullptr; }));
  run_events_for(300);
  take_what_arrived(heard);
  EXPECT_EQ(heard.left_sounding(), 0) << "a note of the held chord sounds on";
  // The second stretch of time must add no note-on to this count.
  const int ons_after_loss = heard.note_ons;
  run_events_for(300);
  take_what_arrived(heard);
  EXPECT_EQ(heard.note_ons, ons_after_loss) << "the arpeggio plays on";

  keys_ = std::make_unique<SeqPeer>(kKeysClient);
  ASSERT_TRUE(wait_until([&] { return data.midi_in.load() != nullptr; }));
  play_chord(0x90);
  EXPECT_TRUE(hear_note_ons(heard, 2)) << "the keys are not heard again";
  release_and_stop(heard);
  EXPECT_EQ(heard.left_sounding(), 0);
}

}  // namespace
}  // namespace tarvel::testing
