// A headless host of the engine for the end-to-end tests and the timing
// benchmark: it starts the engine on our JACK back-end, connected to a JACK
// server the test names, as the window program would on its window thread,
// and runs until its standard input says "quit" or closes.
//
//   tarvel_engine_host SERVER [--interval MS] [--external] [--tempo BPM]
//
// Commands on standard input, one a line: "start" and "stop" (the window's
// Start and Stop controls), "interval MS" (the MIDI Setup dialog's timer
// restart), "status", "quit". Each answers one line on standard output.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "engine/exports.h"
#include "engine/records.h"
#include "engine/tempo.h"
#include "platform/platform.h"
#include "platform/system/system_backends.h"

namespace {

using tarvel::DllData;

struct HostOptions {
  std::string server;
  int interval_ms = 6;
  bool external = false;
  int tempo_bpm = 120;
};

bool parse(int argc, char** argv, HostOptions& options) {
  if (argc < 2) return false;
  options.server = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--interval" && i + 1 < argc)
      options.interval_ms = std::atoi(argv[++i]);
    else if (arg == "--tempo" && i + 1 < argc)
      options.tempo_bpm = std::atoi(argv[++i]);
    else if (arg == "--external")
      options.external = true;
    else
      return false;
  }
  return true;
}

// Object 0 plays; the others stay out of the way, so that every other
// channel is foreign and passes through with MIDI Thru.
void set_defaults(DllData& data, const HostOptions& options) {
  tarvel::set_tempo(data, options.tempo_bpm * 100);
  data.timer_interval_ms = options.interval_ms;
  data.midi_thru = 1;
  // List index 1 is our virtual port: there is no mapper in this host.
  data.out_device = 1;
  data.in_device = 1;
  data.sync_device = options.external ? 1 : 0;
  data.external_sync = options.external ? 1 : 0;
  tarvel::ArpObject* objects = get_pointer_to_arp_note_data_in_dll();
  for (int k = 1; k < tarvel::kObjectCount; ++k)
    objects[k].channel = tarvel::kInactiveChannel;
}

void restart_timer(DllData& data, int interval_ms) {
  if (data.timer_id != 0) tarvel::platform::time_kill_event(data.timer_id);
  data.timer_interval_ms = interval_ms;
  data.timer_id = tarvel::platform::time_set_event(
      static_cast<uint32_t>(interval_ms), data.timer_period, TimerCallback, 0,
      tarvel::kTimePeriodic);
}

}  // namespace

int main(int argc, char** argv) {
  HostOptions options;
  if (!parse(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: %s SERVER [--interval MS] [--external] "
                 "[--tempo BPM]\n",
                 argv[0]);
    return 2;
  }
  tarvel::platform::SystemOptions system;
  system.ports = tarvel::platform::PortApi::jack;
  system.jack_server = options.server;
  system.synth = false;
  tarvel::platform::install_system_backends(system);
  if (tarvel::platform::system_status().ports !=
      tarvel::platform::PortApi::jack) {
    std::printf("error no JACK server %s\n", options.server.c_str());
    return 1;
  }

  DllData& data = *get_pointer_to_dll_data();
  set_defaults(data, options);
  const int32_t started = init_func_in_dll() & 0xFFFF;
  if (started != 0) {
    std::printf("error init %d\n", started);
    cleanup_func_in_dll();
    tarvel::platform::uninstall_system_backends();
    return 1;
  }
  std::printf("ready realtime=%d\n",
              tarvel::platform::system_status().timer_realtime ? 1 : 0);
  std::fflush(stdout);

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "start") {
      data.stopped = 0;
    } else if (line == "stop") {
      data.stopped = 1;
      FlushArpNoteBuffer_in_dll();
    } else if (line.rfind("interval ", 0) == 0) {
      restart_timer(data, std::atoi(line.c_str() + 9));
    } else if (line == "status") {
      const auto status = tarvel::platform::system_status();
      std::printf("status stopped=%d timer=%u realtime=%d late=%u xruns=%u\n",
                  static_cast<int>(data.stopped.load()), data.timer_id,
                  status.timer_realtime ? 1 : 0, status.jack_late_messages,
                  status.jack_xruns);
    } else if (line == "quit") {
      break;
    } else {
      std::printf("unknown %s\n", line.c_str());
      std::fflush(stdout);
      continue;
    }
    std::printf("ok %s\n", line.c_str());
    std::fflush(stdout);
  }

  // As the window does when it closes.
  data.stopped = 1;
  FlushArpNoteBuffer_in_dll();
  cleanup_func_in_dll();
  tarvel::platform::uninstall_system_backends();
  std::printf("bye\n");
  return 0;
}
