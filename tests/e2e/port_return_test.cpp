// The program's window on our JACK back-end and a JACK server of the
// test's own: ports chosen by name are found at the start, and a chosen
// port whose program goes away and comes back is reopened by itself, with
// nothing left sounding. The "system ports" are separate test clients.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "app/chosen_ports.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "app/startup.h"
#include "engine/exports.h"
#include "engine/records.h"
#include "platform/system/system_backends.h"
#include "tests/e2e/jack_server_suite.h"
#include "tests/platform/jack_peer.h"

namespace tarvel::testing {
namespace {

constexpr const char* kSynthClient = "tarvel-test-synth";
constexpr const char* kKeysClient = "tarvel-test-keys";
constexpr int kWaitLimitMs = 5000;
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kChord[] = {60, 64, 67};

// Runs the window's events until done() or the limit.
bool wait_until(const std::function<bool()>& done,
                int limit_ms = kWaitLimitMs) {
  for (int waited = 0; waited < limit_ms; waited += 5) {
    QCoreApplication::processEvents();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  QCoreApplication::processEvents();
  return done();
}

void run_events_for(int ms) {
  wait_until([] { return false; }, ms);
}

// Note-ons less note-offs, by key, of what a recorder received.
struct Sounding {
  std::map<int, int> by_key;
  int note_ons = 0;
  void add(const std::vector<PeerEvent>& events) {
    for (const PeerEvent& event : events) {
      if (event.size < 3) continue;
      const uint8_t kind = event.bytes[0] & 0xF0;
      const int key = event.bytes[1];
      if (kind == kNoteOn && event.bytes[2] != 0) {
        ++by_key[key];
        ++note_ons;
      } else if (kind == kNoteOff || kind == kNoteOn) {
        --by_key[key];
      }
    }
  }
  int left_sounding() const {
    int total = 0;
    for (const auto& [key, count] : by_key) total += count != 0 ? 1 : 0;
    return total;
  }
};

class PortReturnTest : public JackServerSuite {
 protected:
  void SetUp() override {
    ASSERT_NE(server_, nullptr) << "jackd did not start";
    platform::SystemOptions options;
    options.ports = platform::PortApi::jack;
    options.jack_server = server_->name();
    options.synth = false;
    platform::install_system_backends(options);
    ASSERT_EQ(platform::system_status().ports, platform::PortApi::jack);
    set_message_box_presenter([this](const MessageBoxRequest& request) {
      boxes_.push_back(request.text.toStdString());
      return BoxAnswer::Ok;
    });
    missing_ports() = {};
    synth_ = make_peer(kSynthClient, JackPeer::Role::recorder);
    keys_ = make_peer(kKeysClient, JackPeer::Role::feeder);
  }

  void TearDown() override {
    window_.reset();
    synth_.reset();
    keys_.reset();
    platform::uninstall_system_backends();
    set_message_box_presenter({});
    missing_ports() = {};
  }

  static std::unique_ptr<JackPeer> make_peer(const char* name,
                                             JackPeer::Role role) {
    auto peer = std::make_unique<JackPeer>(server_->name(), name, role);
    return peer->ok() ? std::move(peer) : nullptr;
  }

  // Start-up as the program does it: the setup file's indexes point
  // nowhere useful, the ports file names the two test clients.
  void start_program() {
    DllData& data = *get_pointer_to_dll_data();
    set_startup_defaults(data);
    data.stopped = 1;
    data.out_device = 0;
    data.in_device = 0;
    data.sync_device = 0;
    data.device_error = 0;
    ArpObject* objects = get_pointer_to_arp_note_data_in_dll();
    for (int k = 0; k < kObjectCount; ++k)
      objects[k].channel = k == 0 ? 0 : kInactiveChannel;
    take_stored_names(data, {synth_port_, keys_port_, ""},
                      platform_list_names(PortRole::out),
                      platform_list_names(PortRole::in), missing_ports());
    MainWindowOptions options;
    options.save_setup = [](WindowServices&, ExitKind) {};
    options.quit = [] {};
    window_ = make_main_window(data, objects, std::move(options));
    window_->show();
    run_events_for(50);
  }

  void play_chord(uint8_t kind) {
    for (uint8_t key : kChord) keys_->play({kind, key, 100});
  }

  // Collects what the synth client receives until it has `more` new
  // note-ons.
  bool hear_note_ons(Sounding& heard, int more) {
    const int wanted = heard.note_ons + more;
    return wait_until([&] {
      heard.add(synth_->take());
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
    heard.add(synth_->take());
  }

  std::unique_ptr<JackPeer> synth_;
  std::unique_ptr<JackPeer> keys_;
  const std::string synth_port_ = std::string(kSynthClient) + ":record";
  const std::string keys_port_ = std::string(kKeysClient) + ":feed";
  std::unique_ptr<MainWindow> window_;
  std::vector<std::string> boxes_;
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
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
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
  EXPECT_EQ(missing_ports()[PortRole::out], synth_port_);

  synth_ = make_peer(kSynthClient, JackPeer::Role::recorder);
  ASSERT_TRUE(synth_);
  ASSERT_TRUE(wait_until([&] { return data.midi_out.load() != nullptr; }))
      << "the port that came back is not reopened";
  EXPECT_TRUE(missing_ports()[PortRole::out].empty());
  Sounding after;
  ASSERT_TRUE(hear_note_ons(after, 3)) << "no notes after the return";

  release_and_stop(after);
  EXPECT_EQ(after.left_sounding(), 0);
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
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
  heard.add(synth_->take());
  EXPECT_EQ(heard.left_sounding(), 0) << "a note of the held chord sounds on";
  const int ons_after_loss = heard.note_ons;
  run_events_for(300);
  heard.add(synth_->take());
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
