/*
 * Chooses and builds the MIDI back-ends, and takes them down again. ALSA is tried first, JACK only
 * if that gave no ports; the built-in synthesizer is added independently of both. SystemMidi is
 * then put on top with raw pointers to the drivers and the timer, and installed as the program's
 * back-end. All pieces live in one static Backends object, so teardown has to follow the
 * dependencies between them, and system_status() reads its answers from the same object.
 */
#include "platform/system/system_backends.h"

#include <jack/jack.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "platform/alsa/alsa_driver.h"
#include "platform/jack/cycle_timer.h"
#include "platform/jack/jack_driver.h"
#include "platform/link/link_clock.h"
#include "platform/platform.h"
#include "platform/sync/outside_clocks.h"
#include "platform/synth/synth_driver.h"
#include "platform/synth/synth_port.h"
#include "platform/system/client_name.h"
#include "platform/system/system_midi.h"
#include "platform/timing/real_timer.h"

namespace tarvel::platform {
namespace {

constexpr const char* kSequencerDevice = "/dev/snd/seq";
constexpr std::string_view kSynthClientSuffix = " Synth";
// An ALSA sequencer client's name holds 63 bytes and its terminator.
constexpr std::size_t kLongestAlsaClientName = 63;

// Window thread only; the pieces are built and torn down in order.
struct Backends {
  // Built first and released last, because the ALSA driver, and without JACK the synthesizer too,
  // are handed its interval source by reference.
  std::unique_ptr<system::RealTimer> timer;
  std::unique_ptr<system::AlsaDriver> alsa;
  std::unique_ptr<system::JackDriver> jack;
  // While JACK is the port back-end, its cycles drive the engine's timer.
  std::unique_ptr<system::CycleTimer> cycle_timer;
  std::unique_ptr<system::SynthPort> synth;
  std::unique_ptr<system::SystemMidi> midi;
  PortApi ports = PortApi::none;
  // Filled only when neither back-end gave ports; the text goes out through system_status().
  std::string ports_problem;
  std::string synth_problem;
};

// The synthesizer's own JACK client goes by our client's name.
std::string synth_client_name(const system::JackDriver& jack) {
  // A full JACK port name is "client:port", so "Demo:out" gives "Demo" and then "Demo Synth".
  // Cutting at the last colon keeps any colon inside the client's own name.
  const std::string port = jack.virtual_port_name(true);
  const std::string client =
      port.empty() ? system::kVirtualPortName : port.substr(0, port.rfind(':'));
  return client + std::string(kSynthClientSuffix);
}

// What the lists call our own port: our client's name as the system gave
// it (a second copy's number, --client-name).
std::string own_port_name(const Backends& b) {
  // At most one of the two drivers exists, so neither name overwrites the other. An empty JACK
  // port name stays empty through the cut and ends in the default name.
  std::string name;
  if (b.alsa) name = b.alsa->client_name();
  if (b.jack) {
    const std::string port = b.jack->virtual_port_name(true);
    name = port.substr(0, port.rfind(':'));
  }
  return name.empty() ? system::kVirtualPortName : name;
}

Backends& backends() {
  static Backends instance;
  return instance;
}

// Why neither back-end gave us ports, each reason with what helps.
std::string why_no_ports(PortApi asked, bool tried_jack) {
  // With automatic choice and no sequencer device, both reasons appear, joined by "and"; asking
  // for JACK alone gives only the second.
  std::string why;
  if (asked != PortApi::jack) {
    why = access(kSequencerDevice, F_OK) == 0
              ? "the ALSA sequencer does not open"
              : std::string("there is no ") + kSequencerDevice +
                    " (load the ALSA sequencer: sudo modprobe snd-seq)";
  }
  if (tried_jack) {
    if (!why.empty()) why += " and ";
    why += "no JACK server answers (start one, for example with qjackctl)";
  }
  return why;
}

}  // namespace

// Leaves room for what may be appended to a name: a space with the copy's number, and the
// synthesizer's suffix. If the highest copy number had two digits, that would be 3 + 6 = 9 bytes,
// so a limit of 63 would leave 54. The lower bound of 1 and the last comparison keep the unsigned
// subtractions from wrapping round.
std::size_t longest_client_name() {
  // jack_client_name_size() counts the terminator.
  const auto jack_limit =
      static_cast<std::size_t>(std::max(jack_client_name_size(), 1)) - 1;
  const std::size_t copy_number =
      1 + std::to_string(system::kMaxNumberedCopies).size();
  const std::size_t room = copy_number + kSynthClientSuffix.size();
  const std::size_t limit = std::min(jack_limit, kLongestAlsaClientName);
  return limit > room ? limit - room : 0;
}

// Starts by removing an earlier installation, so it can be called again with other options.
// Finding no ports is not an error: the reason is stored and the rest is still built.
void install_system_backends(const SystemOptions& options) {
  uninstall_system_backends();
  Backends& b = backends();
  b.timer = std::make_unique<system::RealTimer>();
  const std::atomic<uint32_t>& interval = b.timer->interval_source();

  system::PortDriver* ports = nullptr;
  // An explicit request for ALSA is tried even without the device, while automatic choice tries it
  // only if the device exists.
  const bool try_alsa =
      options.ports == PortApi::alsa || (options.ports == PortApi::automatic &&
                                         access(kSequencerDevice, F_OK) == 0);
  if (try_alsa) {
    b.alsa = system::AlsaDriver::open(options.client_name, interval);
    if (b.alsa) {
      ports = b.alsa.get();
      b.ports = PortApi::alsa;
    }
  }
  // Automatic choice also comes here when the sequencer device exists but the ALSA driver did not
  // open.
  const bool try_jack = !ports && (options.ports == PortApi::jack ||
                                   options.ports == PortApi::automatic);
  if (try_jack) {
    // A name of our own starts from the copy's number: PipeWire's JACK
    // would accept the first copy's name a second time.
    b.jack = system::JackDriver::connect(
        options.jack_server, options.client_name, options.jack_clock_origin_us,
        options.client_name.empty() ? options.copy_number : 1);
    if (b.jack) {
      ports = b.jack.get();
      b.ports = PortApi::jack;
      b.cycle_timer = std::make_unique<system::CycleTimer>(*b.jack);
      offer_outside_clock(OutsideClock::kJackTransport, &b.jack->transport());
    }
  }
  if (!ports) b.ports_problem = why_no_ports(options.ports, try_jack);
  // The synthesizer follows the interval of the same timer that drives the engine: the cycle timer
  // under JACK, otherwise the real one.
  const std::atomic<uint32_t>& synth_interval =
      b.cycle_timer ? b.cycle_timer->interval_source() : interval;
  if (options.synth) {
    if (system::SynthDriver::find_soundfont("").empty()) {
      b.synth_problem =
          "no General MIDI soundfont is installed (the package "
          "timgm6mb-soundfont has one)";
    } else {
      system::JackDriver* jack = b.jack.get();
      // Options are copied because the parameter is only a reference. The JACK driver is held as a
      // plain pointer, so it must outlive the synthesizer port; its client name is read when the
      // function is called, not here.
      const auto synth_options = [options, jack] {
        system::SynthDriver::Options synth_options;
        synth_options.audio.driver = options.synth_audio_driver;
        synth_options.audio.through_jack = jack != nullptr;
        synth_options.audio_file = options.synth_audio_file;
        if (jack) {
          synth_options.jack_server = options.jack_server;
          synth_options.jack_client_name = synth_client_name(*jack);
        }
        return synth_options;
      };
      b.synth = std::make_unique<system::SynthPort>(
          synth_options, synth_interval, options.tell_synth_problem);
    }
  }
  TimerSystem* timer = b.timer.get();
  if (b.cycle_timer) timer = b.cycle_timer.get();
  // Either driver pointer may be null here: no ports were found, or no synthesizer was asked for
  // or possible.
  b.midi = std::make_unique<system::SystemMidi>(
      ports, b.synth.get(), system::kSynthName, own_port_name(b), timer);
  install_backend(b.midi.get());
  // On either back-end: the session's time maps to the back-end's clock.
  OutputClock link_clock{[](const void*) noexcept { return clock_us(); }};
  // The program's own clock is the fallback; a port driver that is open supplies its own instead.
  if (b.alsa) link_clock = b.alsa->output_clock();
  if (b.jack) link_clock = b.jack->output_clock();
  link::platform_link::offer_link_clock(link_clock);
}

// Undoes the installation from the outside in. The link clock and the installed back-end are
// withdrawn first, so neither still refers to an object about to go. SystemMidi goes before the
// drivers and timer it points to, the synthesizer and cycle timer before JACK, and JACK's
// transport is withdrawn before its driver is destroyed. With nothing installed, every step has no
// effect.
void uninstall_system_backends() {
  Backends& b = backends();
  link::platform_link::withdraw_link_clock();
  install_backend(nullptr);
  b.midi.reset();
  b.synth.reset();
  b.cycle_timer.reset();
  if (b.jack) offer_outside_clock(OutsideClock::kJackTransport, nullptr);
  b.jack.reset();
  b.alsa.reset();
  b.timer.reset();
  b.ports = PortApi::none;
  b.ports_problem.clear();
  b.synth_problem.clear();
}

SystemStatus system_status() {
  const Backends& b = backends();
  SystemStatus status;
  status.ports = b.ports;
  if (b.ports != PortApi::none) status.client_name = own_port_name(b);
  status.ports_problem = b.ports_problem;
  status.synth = b.synth != nullptr;
  // The port can exist without a running synthesizer, so the driver may be null even when
  // status.synth is true.
  const system::SynthDriver* running = b.synth ? b.synth->running() : nullptr;
  status.synth_running = running && running->sound_alive();
  if (running) status.synth_audio = running->audio_driver();
  // Once the port exists it reports its own problem; the stored text covers the case where no
  // soundfont was found and no port was made.
  status.synth_problem = b.synth ? b.synth->problem() : b.synth_problem;
  status.timer_realtime =
      b.jack ? b.jack->realtime() : b.timer && b.timer->realtime_granted();
  status.jack_xruns = b.jack ? b.jack->xrun_count() : 0;
  status.jack_late_messages = b.jack ? b.jack->late_count() : 0;
  if (b.midi) {
    const system::SystemMidi::InputCounts counts = b.midi->input_counts();
    status.input_malformed = counts.malformed;
    status.input_held = counts.held;
    status.input_held_peak = counts.held_peak;
    status.input_dropped = counts.dropped;
    status.notes_resolved = b.midi->resolved_note_count();
    status.note_offs_suppressed = b.midi->suppressed_note_off_count();
    status.last_drain_us = b.midi->last_drain_us();
    status.notes_sounding = b.midi->sounding_note_count();
  }
  // The JACK driver keeps a malformed count of its own, which is added to SystemMidi's: 2 there
  // and 3 here report as 5.
  if (b.jack) {
    status.input_malformed += b.jack->malformed_count();
  }
  return status;
}

}  // namespace tarvel::platform
