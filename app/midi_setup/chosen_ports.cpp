/*
 * Ties the chosen ports to their names, since an index means another port once the device list
 * changes. At start-up take_stored_names looks up each stored name and either sets the role's
 * index or records the name as missing; names_to_save goes the other way. Both directions rely on
 * entry 0 being "No device", which is neither found by name nor saved as one. The sync role shares
 * the input list throughout.
 */
#include "app/midi_setup/chosen_ports.h"

#include <algorithm>
#include <cstring>

#include "engine/device_lists.h"
#include "engine/records.h"
#include "platform/platform.h"

namespace tarvel {
namespace {

// A null caps array gives an empty list. strnlen bounds each name to its field, which may be
// filled to the end without a terminator.
template <class Caps>
std::vector<std::string> names_of(const Caps* caps, int count) {
  std::vector<std::string> names;
  for (int i = 0; caps && i < count; ++i)
    names.emplace_back(caps[i].product_name,
                       strnlen(caps[i].product_name, kProductNameSize));
  return names;
}

// The engine's list order: "No device", the mapper when it answers, then
// every device by id.
template <class Caps, class Query>
std::vector<std::string> listed_names(uint32_t devices, Query query) {
  std::vector<std::string> names{kNoDeviceName};
  Caps caps{};
  // Asking for the mapper's capabilities is also the test for its presence; without an answer it
  // gets no entry, and the devices start at entry 1 instead of 2.
  if (query(kMidiMapper, &caps) == kMmNoError)
    names.emplace_back(caps.product_name,
                       strnlen(caps.product_name, kProductNameSize));
  for (uint32_t id = 0; id < devices; ++id) {
    // Cleared for each device so that a query that fails cannot repeat the previous name. The
    // entry is added even then, which keeps later devices at their right index.
    caps = Caps{};
    query(static_cast<int32_t>(id), &caps);
    names.emplace_back(caps.product_name,
                       strnlen(caps.product_name, kProductNameSize));
  }
  return names;
}

// Returns a reference, so the same lookup serves reading and writing.
std::string& stored_name(PortNames& names, PortRole role) {
  switch (role) {
    case PortRole::out: return names.out;
    case PortRole::in: return names.in;
    case PortRole::sync: break;
  }
  return names.sync;
}

}  // namespace

int16_t& device_index(DllData& data, PortRole role) {
  switch (role) {
    case PortRole::out: return data.out_device;
    case PortRole::in: return data.in_device;
    case PortRole::sync: break;
  }
  return data.sync_device;
}

// The cast lets both overloads share one switch; the index is just read here and returned by
// value.
int16_t device_index(const DllData& data, PortRole role) {
  return device_index(const_cast<DllData&>(data), role);
}

std::vector<std::string> list_names(const DllData& data, PortRole role) {
  return role == PortRole::out ? names_of(data.out_caps, data.out_caps_count)
                               : names_of(data.in_caps, data.in_caps_count);
}

std::vector<std::string> platform_list_names(PortRole role) {
  if (role == PortRole::out)
    return listed_names<MidiOutCaps>(
        platform::midi_out_get_num_devs(), [](int32_t id, MidiOutCaps* caps) {
          return platform::midi_out_get_dev_caps(id, caps);
        });
  return listed_names<MidiInCaps>(
      platform::midi_in_get_num_devs(), [](int32_t id, MidiInCaps* caps) {
        return platform::midi_in_get_dev_caps(id, caps);
      });
}

// The size check keeps begin() + 1 valid for an empty list. In {"No device", "A", "B"}, "B" gives
// 2 and "No device" gives -1; of two equal names the first is found.
int find_list_entry(const std::vector<std::string>& list,
                    const std::string& name) {
  if (name.empty() || list.size() < 2) return -1;
  const auto found = std::find(list.begin() + 1, list.end(), name);
  return found == list.end() ? -1 : static_cast<int>(found - list.begin());
}

std::string entry_name(const std::vector<std::string>& list, int index) {
  return index > 0 && static_cast<std::size_t>(index) < list.size()
             ? list[static_cast<std::size_t>(index)]
             : std::string();
}

void take_stored_names(DllData& data, const PortNames& stored,
                       const std::vector<std::string>& out_list,
                       const std::vector<std::string>& in_list,
                       MissingPorts& missing) {
  // A copy, because stored_name takes a non-const reference.
  PortNames names = stored;
  for (const PortRole role : kPortRoles) {
    const std::string& name = stored_name(names, role);
    missing[role].clear();
    // With no name stored, the index from the setup file stands and nothing counts as missing.
    if (name.empty()) continue;
    const int entry =
        find_list_entry(role == PortRole::out ? out_list : in_list, name);
    if (entry > 0)
      device_index(data, role) = static_cast<int16_t>(entry);
    else
      missing[role] = name;
  }
}

// The missing name goes first because the index kept for that role may by now stand for a
// different port, whose name would replace the user's choice.
PortNames names_to_save(const DllData& data, const MissingPorts& missing) {
  PortNames names;
  for (const PortRole role : kPortRoles)
    stored_name(names, role) =
        missing[role].empty()
            ? entry_name(list_names(data, role), device_index(data, role))
            : missing[role];
  return names;
}

}  // namespace tarvel
