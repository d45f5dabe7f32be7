// The program's window on our JACK back-end and a JACK server of the
// test's own: ports chosen by name are found at the start, and a chosen
// port whose program goes away and comes back is reopened by itself, with
// nothing left sounding. The "system ports" are separate test clients.
#include <gtest/gtest.h>

#include <memory>

#include "platform/midi_protocol.h"
#include "platform/system/system_backends.h"
#include "tests/e2e/jack_server_suite.h"
#include "tests/e2e/port_return_rig.h"
#include "tests/platform/jack/jack_peer.h"

namespace tarvel::testing {
namespace {

constexpr const char* kSynthClient = "tarvel-test-synth";
constexpr const char* kKeysClient = "tarvel-test-keys";
constexpr uint8_t kNoteOn = 0x90;

// A JACK recorder's events as short messages.
void add_events(Sounding& heard, const std::vector<PeerEvent>& events) {
  for (const PeerEvent& event : events)
    if (event.size == 3)
      heard.add(
          ShortMessage::make(event.bytes[0], event.bytes[1], event.bytes[2])
              .packed());
}

class PortReturnTest : public JackServerSuite {
 protected:
  void SetUp() override {
    ASSERT_NE(server_, nullptr) << "jackd did not start";
    platform::install_system_backends(jack_options(false));
    ASSERT_EQ(platform::system_status().ports, platform::PortApi::jack);
    synth_ = make_peer(kSynthClient, JackPeer::Role::recorder);
    keys_ = make_peer(kKeysClient, JackPeer::Role::feeder);
  }

  void TearDown() override {
    window_.reset();
    synth_.reset();
    keys_.reset();
    platform::uninstall_system_backends();
  }

  static std::unique_ptr<JackPeer> make_peer(const char* name,
                                             JackPeer::Role role) {
    auto peer = std::make_unique<JackPeer>(server_->name(), name, role);
    return peer->ok() ? std::move(peer) : nullptr;
  }

  void start_program() {
    window_ = start_program_with_ports({synth_port_, keys_port_, ""});
  }

  void play_chord(uint8_t kind) {
    for (uint8_t key : kChord) keys_->play({kind, key, 100});
  }

  // Collects what the synth client receives until it has `more` new
  // note-ons.
  bool hear_note_ons(Sounding& heard, int more) {
    const int wanted = heard.note_ons + more;
    return wait_until([&] {
      add_events(heard, synth_->take());
      return heard.note_ons >= wanted;
    });
  }

  // The keys let go and Stop, as a player ends; what the synth client
  // heard until then is added to heard.
  void release_and_stop(Sounding& heard) {
    play_chord(kNoteOff);
    DllData& data = *get_pointer_to_dll_data();
    data.stopped = 1;
    FlushArpNoteBuffer_in_dll();
    run_events_for(200);
    add_events(heard, synth_->take());
  }

  AnsweredBoxes boxes_;
  std::unique_ptr<JackPeer> synth_;
  std::unique_ptr<JackPeer> keys_;
  const std::string synth_port_ = std::string(kSynthClient) + ":record";
  const std::string keys_port_ = std::string(kKeysClient) + ":feed";
  std::unique_ptr<MainWindow> window_;
};

TEST_F(PortReturnTest, ThePortsNamedInThePortsFileOpenAtTheStart) {
  ASSERT_TRUE(synth_ && keys_);
  start_program();
  const DllData& data = *get_pointer_to_dll_data();
  EXPECT_EQ(entry_name(list_names(data, PortRole::out), data.out_device),
            synth_port_);
  EXPECT_EQ(entry_name(list_names(data, PortRole::in), data.in_device),
            keys_port_);
  EXPECT_NE(data.midi_out.load(), nullptr);
  EXPECT_NE(data.midi_in.load(), nullptr);
  EXPECT_TRUE(boxes_.texts.empty()) << boxes_.texts.front();
}

TEST_F(PortReturnTest, ASynthThatGoesAndComesBackPlaysAgainWithNothingStuck) {
  ASSERT_TRUE(synth_ && keys_);
  start_program();
  DllData& data = *get_pointer_to_dll_data();
  data.stopped = 0;
  play_chord(kNoteOn);
  Sounding before;
  ASSERT_TRUE(hear_note_ons(before, 2)) << "the arpeggio does not play";

  synth_.reset();
  ASSERT_TRUE(wait_until([&] { return data.midi_out.load() == nullptr; }))
      << "the port that went is still open";
  EXPECT_EQ(window_->context().missing_ports[PortRole::out], synth_port_);

  synth_ = make_peer(kSynthClient, JackPeer::Role::recorder);
  ASSERT_TRUE(synth_);
  ASSERT_TRUE(wait_until([&] { return data.midi_out.load() != nullptr; }))
      << "the port that came back is not reopened";
  EXPECT_TRUE(window_->context().missing_ports[PortRole::out].empty());
  Sounding after;
  ASSERT_TRUE(hear_note_ons(after, 3)) << "no notes after the return";

  release_and_stop(after);
  EXPECT_EQ(after.left_sounding(), 0);
  EXPECT_TRUE(boxes_.texts.empty()) << boxes_.texts.front();
}

TEST_F(PortReturnTest, KeysThatGoEndTheArpeggioAndPlayAgainWhenBack) {
  ASSERT_TRUE(synth_ && keys_);
  start_program();
  DllData& data = *get_pointer_to_dll_data();
  data.stopped = 0;
  play_chord(kNoteOn);
  Sounding heard;
  ASSERT_TRUE(hear_note_ons(heard, 2));

  // The keyboard goes with its keys held: they can never be released.
  keys_.reset();
  ASSERT_TRUE(wait_until([&] { return data.midi_in.load() == nullptr; }));
  run_events_for(300);
  add_events(heard, synth_->take());
  EXPECT_EQ(heard.left_sounding(), 0) << "a note of the held chord sounds on";
  const int ons_after_loss = heard.note_ons;
  run_events_for(300);
  add_events(heard, synth_->take());
  EXPECT_EQ(heard.note_ons, ons_after_loss) << "the arpeggio plays on";

  keys_ = make_peer(kKeysClient, JackPeer::Role::feeder);
  ASSERT_TRUE(keys_);
  ASSERT_TRUE(wait_until([&] { return data.midi_in.load() != nullptr; }));
  play_chord(kNoteOn);
  EXPECT_TRUE(hear_note_ons(heard, 2)) << "the keys are not heard again";
  release_and_stop(heard);
  EXPECT_EQ(heard.left_sounding(), 0);
}

}  // namespace
}  // namespace tarvel::testing
