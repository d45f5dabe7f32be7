// The chosen MIDI ports by their full names. The setup file keeps list
// indexes, which mean another port as soon as the system's ports change;
// the ports file beside it keeps the names, and a name that exists wins
// over the index. A chosen port the system does not have now is
// remembered as missing: MIDI Setup shows it, the ports file keeps it, and
// it is opened again when it comes back. Window thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "files/port_names.h"

namespace tarvel {

struct DllData;

enum class PortRole { out, in, sync };
inline constexpr std::array<PortRole, 3> kPortRoles = {
    PortRole::out, PortRole::in, PortRole::sync};

// How MIDI Setup shows a chosen port that is missing.
inline constexpr const char* kMissingPortPrefix = "(missing) ";

// By role: the name of a chosen port that the system does not have now;
// empty when the role's port is there (or none was chosen).
struct MissingPorts {
  std::array<std::string, kPortRoles.size()> names;
  std::string& operator[](PortRole role) {
    return names[static_cast<std::size_t>(role)];
  }
  const std::string& operator[](PortRole role) const {
    return names[static_cast<std::size_t>(role)];
  }
};

// The role's list index in the records (out_device, in_device,
// sync_device).
int16_t& device_index(DllData& data, PortRole role);
int16_t device_index(const DllData& data, PortRole role);

// The names of the role's list entries as the records hold them (entry 0
// "No device", the mapper, the devices).
std::vector<std::string> list_names(const DllData& data, PortRole role);
// The same list as the engine's start will build it, taken from the
// platform's ports now.
std::vector<std::string> platform_list_names(PortRole role);

// The entry of that name, never entry 0; -1 when the list has none.
int find_list_entry(const std::vector<std::string>& list,
                    const std::string& name);
// The name of the entry at index; empty for index 0 and outside the list.
std::string entry_name(const std::vector<std::string>& list, int index);

// Start-up, before the engine opens the ports: each stored name found in
// its list sets the role's index to it; one not found keeps the stored
// index and is remembered as missing. out_list is the output list, in_list
// the input list (of MIDI In and Sync Source).
void take_stored_names(DllData& data, const PortNames& stored,
                       const std::vector<std::string>& out_list,
                       const std::vector<std::string>& in_list,
                       MissingPorts& missing);

// What the ports file keeps: a missing port's name, else the name of the
// entry the index stands for.
PortNames names_to_save(const DllData& data, const MissingPorts& missing);

}  // namespace tarvel
