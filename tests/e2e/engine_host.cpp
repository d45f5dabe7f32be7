// A headless host of the engine for the end-to-end tests and the timing
// benchmark: it starts the engine on our JACK back-end, connected to a JACK
// server the test names, or on the ALSA sequencer, as the window program
// would on its window thread, and runs until its standard input says "quit"
// or closes.
//
//   tarvel_engine_host SERVER [--interval MS] [--external] [--tempo BPM]
//                             [--objects N] [--clock-origin-ms MS]
//                             [--arp FILE] [--seed N] [--quantize]
//   tarvel_engine_host --backend alsa [--client-name NAME] [--synth]
//                      [--out PORT] [--in PORT] [options as above]
//
// --clock-origin-ms starts the JACK frame clock at that reading (near
// 4294967296 its 32-bit millisecond value soon wraps). --arp loads an
// arpeggio file's settings over the defaults (objects, tempo, MIDI Thru,
// ...), and --seed seeds the Random pattern and rhythm draws, as the
// offline renderer takes them. --synth plays into
// the built-in synthesizer; --out and --in open a
// system port by its full name instead of our own port. Commands on
// standard input, one a line: "start" and "stop" (the window's Start and
// Stop controls), "interval MS" (the MIDI Setup dialog's timer restart),
// "reopen" (MIDI Setup > OK: the output port closed and opened again),
// "sync CHOICE ON" (a sync choice of engine/sync_exports.h: 0 follow JACK
// transport, 1 tempo master, 2 Ableton Link, 3 send MIDI clock; ON 1 or
// 0), "lead" (what leads the tempo),
// "setup" (MIDI Setup > OK with other ports: the engine started again with
// the ports looked up by name afresh), "channel K C" (panel K's channel
// list set to C, -1 for off), "reset" (Reset Devices), "tempo BPM" (the
// tempo edit, asked of the clock that leads), "status", "quit".
// Each answers one line on standard output. Objects 0 to N-1 (1 by
// default) play on channels 1 to N.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "engine/exports.h"
#include "engine/process_engine.h"
#include "engine/records.h"
#include "engine/setup_exports.h"
#include "engine/sync_exports.h"
#include "engine/tempo.h"
#include "files/arp_file.h"
#include "platform/platform.h"
#include "platform/system/system_backends.h"

namespace {

using tarvel::DllData;

struct HostOptions {
  std::string server;
  bool alsa = false;
  std::string client_name;
  bool synth = false;
  std::string out_port;  // empty: our own port (or the synthesizer)
  std::string in_port;
  int interval_ms = 6;
  bool external = false;
  int tempo_bpm = 120;
  int objects = 1;
  int64_t clock_origin_ms = 0;
  std::string arp_file;
  bool seeded = false;
  uint32_t seed = 0;
  bool quantize = false;
};

bool parse(int argc, char** argv, HostOptions& options) {
  int i = 1;
  if (argc > 1 && argv[1][0] != '-') options.server = argv[i++];
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--backend" && i + 1 < argc)
      options.alsa = std::string(argv[++i]) == "alsa";
    else if (arg == "--client-name" && i + 1 < argc)
      options.client_name = argv[++i];
    else if (arg == "--synth")
      options.synth = true;
    else if (arg == "--out" && i + 1 < argc)
      options.out_port = argv[++i];
    else if (arg == "--in" && i + 1 < argc)
      options.in_port = argv[++i];
    else if (arg == "--interval" && i + 1 < argc)
      options.interval_ms = std::atoi(argv[++i]);
    else if (arg == "--tempo" && i + 1 < argc)
      options.tempo_bpm = std::atoi(argv[++i]);
    else if (arg == "--objects" && i + 1 < argc)
      options.objects = std::atoi(argv[++i]);
    else if (arg == "--clock-origin-ms" && i + 1 < argc)
      options.clock_origin_ms = std::atoll(argv[++i]);
    else if (arg == "--external")
      options.external = true;
    else if (arg == "--quantize")
      options.quantize = true;
    else if (arg == "--arp" && i + 1 < argc)
      options.arp_file = argv[++i];
    else if (arg == "--seed" && i + 1 < argc) {
      options.seeded = true;
      options.seed =
          static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else
      return false;
  }
  return options.alsa || !options.server.empty();
}

// The engine's list index of a port: "No device", the mapper when there is
// one, then the devices in the system's order. 0 when it is not there.
template <typename Caps, typename Count, typename Query>
int16_t list_index(const std::string& name, Count count, Query query) {
  Caps caps{};
  const int mapper = query(tarvel::kMidiMapper, &caps) == tarvel::kMmNoError;
  if (name.empty()) return static_cast<int16_t>(1 + mapper);
  const uint32_t devices = count();
  for (uint32_t id = 0; id < devices; ++id)
    if (query(static_cast<int32_t>(id), &caps) == tarvel::kMmNoError &&
        name == caps.product_name)
      return static_cast<int16_t>(1 + mapper + id);
  return 0;
}

// Looked up afresh each time, as MIDI Setup does: a port that came back
// may stand elsewhere in the list.
void choose_ports(DllData& data, const HostOptions& options) {
  namespace p = tarvel::platform;
  data.out_device =
      options.synth ? 1
                    : list_index<tarvel::MidiOutCaps>(options.out_port,
                                                      p::midi_out_get_num_devs,
                                                      p::midi_out_get_dev_caps);
  data.in_device = list_index<tarvel::MidiInCaps>(
      options.in_port, p::midi_in_get_num_devs, p::midi_in_get_dev_caps);
  data.sync_device = options.external ? data.in_device : 0;
}

// The first objects play; the others stay out of the way, so that every
// other channel is foreign and passes through with MIDI Thru.
void set_defaults(DllData& data, const HostOptions& options) {
  tarvel::set_tempo(data, options.tempo_bpm * 100);
  data.timer_interval_ms = options.interval_ms;
  data.midi_thru = 1;
  choose_ports(data, options);
  data.external_sync = options.external ? 1 : 0;
  data.quantize = options.quantize ? 1 : 0;
  tarvel::ArpObject* objects = get_pointer_to_arp_note_data_in_dll();
  for (int k = 0; k < tarvel::kObjectCount; ++k)
    objects[k].channel = k < options.objects ? k : tarvel::kInactiveChannel;
}

void print_sounding_figures() {
  const auto status = tarvel::platform::system_status();
  std::printf("resolved=%u suppressed=%u drain_us=%lld sounding=%d",
              status.notes_resolved, status.note_offs_suppressed,
              static_cast<long long>(status.last_drain_us),
              status.notes_sounding);
}

}  // namespace

int main(int argc, char** argv) {
  HostOptions options;
  if (!parse(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: %s SERVER|--backend alsa [--client-name NAME] "
                 "[--synth] [--out PORT] [--in PORT] [--interval MS] "
                 "[--external] [--tempo BPM]\n",
                 argv[0]);
    return 2;
  }
  using tarvel::platform::PortApi;
  const PortApi api = options.alsa ? PortApi::alsa : PortApi::jack;
  tarvel::platform::SystemOptions system;
  system.ports = api;
  system.jack_server = options.server;
  system.client_name = options.client_name;
  system.synth = options.synth;
  system.jack_clock_origin_us = options.clock_origin_ms * 1000;
  tarvel::platform::install_system_backends(system);
  if (tarvel::platform::system_status().ports != api) {
    std::printf("error no %s\n",
                options.alsa ? "ALSA sequencer" : "JACK server");
    return 1;
  }
  if (options.synth && !tarvel::platform::system_status().synth) {
    std::printf("error no synthesizer\n");
    return 1;
  }

  DllData& data = *get_pointer_to_dll_data();
  set_defaults(data, options);
  if (!options.arp_file.empty()) {
    tarvel::FileLayer layer;
    if (tarvel::load_arp_file(layer, options.arp_file, data,
                              get_pointer_to_arp_note_data_in_dll()) !=
        tarvel::LoadResult::Loaded) {
      std::printf("error arp %s\n", options.arp_file.c_str());
      tarvel::platform::uninstall_system_backends();
      return 1;
    }
  }
  if (options.seeded)
    tarvel::process_engine().parts().random.seed(options.seed);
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
      if (request_sync_play_in_dll(1) == 0) data.stopped = 0;
    } else if (line == "stop") {
      data.stopped = 1;
      FlushArpNoteBuffer_in_dll();
      request_sync_play_in_dll(0);
    } else if (line == "setup") {
      cleanup_func_in_dll();
      choose_ports(data, options);
      init_func_in_dll();
    } else if (line == "reset") {
      reset_devices_in_dll();
    } else if (line.rfind("interval ", 0) == 0) {
      set_timer_interval_in_dll(std::atoi(line.c_str() + 9));
    } else if (line == "reopen") {
      // As MIDI Setup > OK does with the output.
      reopen_output_in_dll(data.out_device);
    } else if (line.rfind("sync ", 0) == 0) {
      int choice = 0, on = 0;
      const int running =
          std::sscanf(line.c_str() + 5, "%d %d", &choice, &on) == 2
              ? set_sync_choice_in_dll(choice, on)
              : 0;
      std::printf("ok %s running=%d\n", line.c_str(), running);
      std::fflush(stdout);
      continue;
    } else if (line == "lead") {
      tarvel::SyncLead lead;
      read_sync_lead_in_dll(&lead);
      std::printf(
          "ok lead leader=%d tempo_x100=%d rolling=%d "
          "outside_range=%d\n",
          lead.leader, lead.tempo_x100, lead.rolling, lead.outside_range);
      std::fflush(stdout);
      continue;
    } else if (line.rfind("channel ", 0) == 0) {
      int object = 0, channel = 0;
      if (std::sscanf(line.c_str() + 8, "%d %d", &object, &channel) == 2)
        flush_and_set_channel_in_dll(object, channel);
    } else if (line.rfind("tempo ", 0) == 0) {
      const int32_t tempo_x100 = std::atoi(line.c_str() + 6) * 100;
      tarvel::set_tempo(data, tempo_x100);
      request_sync_tempo_in_dll(tempo_x100);
    } else if (line == "status") {
      const auto status = tarvel::platform::system_status();
      std::printf("status stopped=%d timer=%u realtime=%d late=%u xruns=%u ",
                  static_cast<int>(data.stopped.load()), data.timer_id,
                  status.timer_realtime ? 1 : 0, status.jack_late_messages,
                  status.jack_xruns);
      print_sounding_figures();
      std::printf(" out=%d device_error=%d", data.midi_out.load() ? 1 : 0,
                  static_cast<int>(data.device_error));
      std::printf(" malformed=%u held=%u held_peak=%u dropped=%u\n",
                  status.input_malformed, status.input_held,
                  status.input_held_peak, status.input_dropped);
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
  std::printf("bye ");
  print_sounding_figures();
  std::printf("\n");
  tarvel::platform::uninstall_system_backends();
  return 0;
}
