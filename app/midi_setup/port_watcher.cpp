#include "app/midi_setup/port_watcher.h"

#include <array>
#include <string>
#include <vector>

#include "app/main_window/engine_exports.h"
#include "app/main_window/window_context.h"
#include "app/midi_setup/chosen_ports.h"
#include "app/midi_setup/midi_setup.h"
#include "app/midi_setup/midi_setup_dialog.h"
#include "engine/records.h"
#include "platform/platform.h"

namespace tarvel {
namespace {

void reopen_role(PortRole role, int index) {
  // A port that comes back by itself has nobody to tell about a failure;
  // it stays remembered only when it is missing again.
  const SetupWarningSink quiet = [](const char*) {};
  switch (role) {
    case PortRole::out: reopen_output(index, quiet); break;
    case PortRole::in: reopen_input(index, quiet); break;
    case PortRole::sync: reopen_sync(index, quiet); break;
  }
}

}  // namespace

PortWatcher::PortWatcher(DllData& data, WindowContext& context)
    : data_(data), context_(context), window_(data.hwnd) {
  platform::watch_midi_ports(&PortWatcher::notify, this);
}

PortWatcher::~PortWatcher() {
  platform::watch_midi_ports(nullptr, nullptr);
}

void PortWatcher::notify(void* self) noexcept {
  auto* watcher = static_cast<PortWatcher*>(self);
  if (!watcher->posted_.exchange(true))
    platform::post_window_message(watcher->window_, kWmPortsChanged, 0, 0);
}

void PortWatcher::ports_changed() {
  posted_.store(false);
  follow_port_changes(data_, context_.missing_ports);
  // An open MIDI Setup shows the new lists, whose indexes OK then uses.
  follow_device_lists_in_midi_setup(context_);
}

void follow_port_changes(DllData& data, MissingPorts& missing) {
  std::array<std::string, kPortRoles.size()> current;
  for (const PortRole role : kPortRoles)
    current[static_cast<std::size_t>(role)] =
        entry_name(list_names(data, role), device_index(data, role));

  // Without lists nothing can be told about the ports: they stay as they
  // are rather than all counting as gone.
  if (refresh_device_lists_in_dll() == 0) return;
  const std::vector<std::string> out_list = list_names(data, PortRole::out);
  const std::vector<std::string> in_list = list_names(data, PortRole::in);

  bool input_went = false;
  for (const PortRole role : kPortRoles) {
    const std::vector<std::string>& list =
        role == PortRole::out ? out_list : in_list;
    if (!missing[role].empty()) {
      const int entry = find_list_entry(list, missing[role]);
      if (entry > 0) {
        const std::string name = std::move(missing[role]);
        missing[role].clear();
        reopen_role(role, entry);
        // One that does not open yet is tried again at the next change.
        if (device_index(data, role) == 0) missing[role] = name;
        continue;
      }
    }
    const std::string& name = current[static_cast<std::size_t>(role)];
    if (name.empty()) continue;
    const int entry = find_list_entry(list, name);
    if (entry > 0) {
      device_index(data, role) = static_cast<int16_t>(entry);
      continue;
    }
    if (missing[role].empty()) missing[role] = name;
    reopen_role(role, 0);
    if (role == PortRole::in) input_went = true;
  }
  if (input_went) FlushArpNoteBuffer_in_dll();
}

}  // namespace tarvel
