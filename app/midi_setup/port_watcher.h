// Chosen ports that go and come back. The port back-end tells, on a
// thread of its own, that the system's ports changed; the notice reaches
// the window thread as a posted message, and the window then takes the
// device lists afresh and follows its chosen ports by name: a port that
// went is closed (resolving what sounds), one that came back is opened
// again, and the indexes move with the names.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/platform_types.h"
#include "resources/command_ids.h"

namespace tarvel {

struct DllData;
struct MissingPorts;
struct WindowContext;

// Window thread, on the engine's records and the window's context (its
// missing ports and open MIDI Setup dialogs). While it lives, every change of
// the system's ports posts one kWmPortsChanged to data.hwnd; further
// changes before the window handles it post nothing more, so a burst of
// changes is one message.
class PortWatcher {
 public:
  PortWatcher(DllData& data, WindowContext& context);
  ~PortWatcher();
  PortWatcher(const PortWatcher&) = delete;
  PortWatcher& operator=(const PortWatcher&) = delete;

  // On kWmPortsChanged: follows the ports, and an open MIDI Setup shows
  // them.
  void ports_changed();

 private:
  static void notify(void* self) noexcept;

  DllData& data_;
  WindowContext& context_;
  const WindowHandle window_;
  std::atomic<bool> posted_{false};
};

// Window thread, on the engine's records while it runs: builds the device lists
// afresh, moves each role's index to where its port's name is now, closes a
// port that went (and remembers it in missing), opens a missing port that came
// back, through the same steps as OK of MIDI Setup. Keys held on an input that
// went can no longer be released, so its held notes are flushed.
void follow_port_changes(DllData& data, MissingPorts& missing);

}  // namespace tarvel
