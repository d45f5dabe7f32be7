// Types shared by the platform layer, the engine and the window program.
// They describe MIDI ports, the periodic timer and window posting in our own
// terms; nothing here comes from a system header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvel {

// Result of a platform call: 0 is success, anything else a failure.
using MmResult = uint32_t;
inline constexpr MmResult kMmNoError = 0;
inline constexpr MmResult kMmError = 1;
inline constexpr MmResult kMmBadDeviceId = 2;
inline constexpr MmResult kMmAllocated = 4;
inline constexpr MmResult kMmInvalidHandle = 5;
inline constexpr MmResult kMmNoDriver = 6;

// Device id of the output mapper (the built-in synthesizer).
inline constexpr int32_t kMidiMapper = -1;

// Message codes passed to MIDI callbacks.
inline constexpr uint32_t kMimOpen = 961;
inline constexpr uint32_t kMimClose = 962;
inline constexpr uint32_t kMimData = 963;
inline constexpr uint32_t kMomOpen = 967;
inline constexpr uint32_t kMomClose = 968;

// Flag of the timer calls.
inline constexpr uint32_t kTimePeriodic = 0x0001;

// Told that the system's set of MIDI ports changed (a port appeared or
// went). Runs on a thread of the port back-end and must not block.
using PortsChangedFn = void (*)(void* context) noexcept;

// Real port names are long ("Tarvel MIDI Arpeggiator:out 128:0" and longer);
// the name field is sized so that none is ever cut.
inline constexpr std::size_t kProductNameSize = 128;

struct MidiOutCaps {
  uint16_t manufacturer_id;
  uint16_t product_id;
  uint32_t driver_version;
  char product_name[kProductNameSize];
  uint16_t technology;
  uint16_t voices;
  uint16_t notes;
  uint16_t channel_mask;
  uint32_t support;
};

struct MidiInCaps {
  uint16_t manufacturer_id;
  uint16_t product_id;
  uint32_t driver_version;
  char product_name[kProductNameSize];
  uint32_t support;
};

struct TimeCaps {
  uint32_t period_min;
  uint32_t period_max;
};

// Opaque port handles. A handle is a token, not an address: a backend must
// answer kMmInvalidHandle for a handle that is closed, from any thread,
// without touching freed memory.
struct MidiOutPort;
struct MidiInPort;
using MidiOutHandle = MidiOutPort*;
using MidiInHandle = MidiInPort*;

// The main window as a target of posted messages.
struct WindowTarget;
using WindowHandle = WindowTarget*;
using InstanceHandle = void*;

// The timer callback in the five-argument form (platform/timing/).
using TimerCallbackFn = void (*)(uint32_t timer_id, uint32_t msg,
                                 uintptr_t user, uintptr_t reserved1,
                                 uintptr_t reserved2);

// Receives messages posted to a window; called on the posting thread, so it
// must be thread-safe and must not block.
using WindowPostSink = void (*)(void* context, WindowHandle window,
                                uint32_t msg, uintptr_t wparam,
                                intptr_t lparam);

}  // namespace tarvel
