// Start-up and shut-down of the platform layer's system back-ends.
//
// The window program calls, on its window thread:
//   tarvel::platform::install_system_backends();   // at start-up, before
//                                                   // init_func_in_dll
//   ...
//   tarvel::platform::uninstall_system_backends(); // at exit, after
//                                                   // cleanup_func_in_dll
//
// The port back-end is chosen once, here: the ALSA sequencer when /dev/snd/seq
// exists, else JACK when a JACK server runs, else none (the lists then hold
// only "No device" and the synthesizer). The built-in synthesizer answers as
// the output mapper when FluidSynth and a GM soundfont are there; it starts
// when a port opens on it, and stops when the last one closes: JACK audio
// when JACK is the port back-end, else the desktop's sound server or ALSA.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tarvel::platform {

enum class PortApi { automatic, alsa, jack, none };

// The program itself always uses the defaults; the options exist for test
// hosts, which run against a JACK server of their own.
struct SystemOptions {
  PortApi ports = PortApi::automatic;
  std::string jack_server;  // empty: the default server
  // Name of our ALSA or JACK client and its virtual ports; empty: the
  // program's own name.
  std::string client_name;
  // This copy's number (its copy lock's): on JACK the first number tried
  // for our client's name when client_name is empty.
  int copy_number = 1;
  bool synth = true;
  // Window thread: told why the synthesizer did not start when a port
  // opened on it (none: nobody is told).
  std::function<void(const std::string& why)> tell_synth_problem;
  std::string synth_audio_driver;  // empty: as the port back-end says
  std::string synth_audio_file;    // for the "file" audio driver
  // On JACK: the clock's reading when the back-ends start (a test starts
  // it just before its 32-bit millisecond value wraps).
  int64_t jack_clock_origin_us = 0;
};

// What install_system_backends() found.
struct SystemStatus {
  PortApi ports = PortApi::none;  // never automatic
  std::string client_name;        // ours on ports; empty without ports
  // Without ports: why none, and what the user can do, for the user.
  std::string ports_problem;
  bool synth = false;          // the mapper is listed
  bool synth_running = false;  // a port is open on it, and it plays
  std::string synth_audio;  // the audio driver that plays; empty when idle
  // Why there is no synthesizer, or why its last start failed.
  std::string synth_problem;
  // The last timer thread got SCHED_FIFO; on JACK, the server runs our
  // process callback, which drives the timer, in real time.
  bool timer_realtime = false;
  uint32_t jack_xruns = 0;
  uint32_t jack_late_messages = 0;  // went out after their frame
  // Received messages dropped as malformed (data bytes of 0x80 and more,
  // wrong lengths, stray data bytes), by the driver or the input side.
  uint32_t input_malformed = 0;
  // Messages sent by closing ports to silence what still sounded, and
  // note-offs left out because their key was not sounding; since start.
  uint32_t notes_resolved = 0;
  uint32_t note_offs_suppressed = 0;
  int64_t last_drain_us = 0;  // the wait of the last port close
  int notes_sounding = 0;     // at the far end of the open outputs, now

  // Input kept back while the engine's queue had no room, then passed on;
  // the most kept back at once; input lost all the same (a hold or the
  // driver's own ring was full).
  uint32_t input_held = 0;
  uint32_t input_held_peak = 0;
  uint32_t input_dropped = 0;
};

// The longest name, in bytes, that a client of ours may be given: what JACK
// takes for a client name less room for a copy number (" 16") and for the
// synthesizer's own client ("NAME Synth"). The ALSA sequencer takes names
// at least as long. Any thread.
std::size_t longest_client_name();

// Window thread, once at start-up: builds the back-ends and installs them
// in the platform layer. A second call first uninstalls the first.
void install_system_backends(const SystemOptions& options = {});
// Window thread, at exit, after the engine has stopped: closes every port
// still open, stops the synthesizer and the timer, and leaves the platform
// layer with its built-in "nothing" back-ends.
void uninstall_system_backends();
// Window thread.
SystemStatus system_status();

}  // namespace tarvel::platform
