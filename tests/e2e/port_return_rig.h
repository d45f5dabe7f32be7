// What the tests of returning ports share on either back-end: the window
// program started with its chosen ports named in a ports file, waits that
// run the window's events, and a count of what still sounds at a synth.
#pragma once

#include <QCoreApplication>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window/main_window.h"
#include "app/main_window/message_box.h"
#include "app/midi_setup/chosen_ports.h"
#include "app/startup/startup.h"
#include "engine/exports.h"
#include "engine/records.h"

namespace tarvel::testing {

inline constexpr int kPortWaitLimitMs = 5000;
inline constexpr uint8_t kChord[] = {60, 64, 67};

// Runs the window's events until done() or the limit.
inline bool wait_until(const std::function<bool()>& done,
                       int limit_ms = kPortWaitLimitMs) {
  for (int waited = 0; waited < limit_ms; waited += 5) {
    QCoreApplication::processEvents();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  QCoreApplication::processEvents();
  return done();
}

inline void run_events_for(int ms) {
  wait_until([] { return false; }, ms);
}

// Note-ons less note-offs, by key, of what a synth received.
struct Sounding {
  std::map<int, int> by_key;
  int note_ons = 0;
  void add(uint32_t message) {
    const uint32_t kind = message & 0xF0;
    const int key = (message >> 8) & 0x7F;
    const int velocity = (message >> 16) & 0x7F;
    if (kind == 0x90 && velocity != 0) {
      ++by_key[key];
      ++note_ons;
    } else if (kind == 0x80 || kind == 0x90) {
      --by_key[key];
    }
  }
  int left_sounding() const {
    int total = 0;
    for (const auto& [key, count] : by_key) total += count != 0 ? 1 : 0;
    return total;
  }
};

// For the life of one test: message boxes answered OK and recorded.
class AnsweredBoxes {
 public:
  AnsweredBoxes() {
    set_message_box_presenter([this](const MessageBoxRequest& request) {
      texts.push_back(request.text.toStdString());
      return BoxAnswer::Ok;
    });
  }
  ~AnsweredBoxes() { set_message_box_presenter({}); }
  AnsweredBoxes(const AnsweredBoxes&) = delete;
  AnsweredBoxes& operator=(const AnsweredBoxes&) = delete;

  std::vector<std::string> texts;
};

// Start-up as the program does it, with the back-ends installed: the setup
// file's indexes point nowhere useful, the ports file names the ports;
// object 0 plays on channel 1, the others are off.
inline std::unique_ptr<MainWindow> start_program_with_ports(
    const PortNames& names) {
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
  auto context = std::make_unique<WindowContext>();
  take_stored_names(data, names, platform_list_names(PortRole::out),
                    platform_list_names(PortRole::in), context->missing_ports);
  MainWindowOptions options;
  options.save_setup = [](WindowServices&, ExitKind) {};
  options.quit = [] {};
  auto window =
      make_main_window(data, objects, std::move(options), std::move(context));
  window->show();
  run_events_for(50);
  return window;
}

}  // namespace tarvel::testing
