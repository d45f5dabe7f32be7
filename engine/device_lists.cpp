/*
 * Fills and frees the output and input device lists in DllData, and turns a list index back into a
 * device id. One template builds both lists, with OutList and InList supplying the record type,
 * the host queries and the fields to fill. The mapper is probed first because its entry shifts the
 * devices by one place, a shift that device_id_for_index undoes. Building overwrites the list
 * pointer, so an older list must be freed beforehand.
 */
#include "engine/device_lists.h"

#include <cstring>

#include "engine/engine_blocks.h"
#include "engine/engine_parts.h"

namespace tarvel {
namespace {

// The output and input lists differ only in their record type and queries.
struct OutList {
  using Caps = MidiOutCaps;
  static MmResult query(EngineHost& host, int32_t id, Caps* caps) {
    return host.out_device_caps(id, caps);
  }
  static uint32_t count(EngineHost& host) { return host.out_device_count(); }
  static Caps*& entries(DllData& d) { return d.out_caps; }
  static int16_t& entry_count(DllData& d) { return d.out_caps_count; }
  static int16_t& has_mapper(DllData& d) { return d.out_has_mapper; }
};

struct InList {
  using Caps = MidiInCaps;
  static MmResult query(EngineHost& host, int32_t id, Caps* caps) {
    return host.in_device_caps(id, caps);
  }
  static uint32_t count(EngineHost& host) { return host.in_device_count(); }
  static Caps*& entries(DllData& d) { return d.in_caps; }
  static int16_t& entry_count(DllData& d) { return d.in_caps_count; }
  static int16_t& has_mapper(DllData& d) { return d.in_has_mapper; }
};

template <class List>
bool build_list(EngineParts& parts) {
  DllData& data = parts.data;
  EngineHost& host = *parts.host;
  typename List::Caps scratch{};
  if (List::query(host, kMidiMapper, &scratch) == kMmNoError) {
    List::has_mapper(data) = 1;
  }
  const int16_t mapper = List::has_mapper(data);
  const uint32_t devices = List::count(host);
  // A mapper and three devices give 1 + 1 + 3 = 5 entries. With very many devices the narrowing
  // can give zero or less; nothing is then allocated and the build fails.
  const auto count = static_cast<int16_t>(1 + mapper + devices);
  List::entry_count(data) = count;

  auto* entries = static_cast<typename List::Caps*>(
      count > 0 ? allocate_block(parts.block_allocator,
                                 static_cast<std::size_t>(count),
                                 sizeof(typename List::Caps))
                : nullptr);
  // Stored before the check, so a failed allocation leaves a null list and not an old pointer.
  List::entries(data) = entries;
  if (!entries) return false;

  std::strcpy(entries[0].product_name, kNoDeviceName);
  if (mapper == 1) List::query(host, kMidiMapper, &entries[1]);
  // An entry whose query fails stays zero and shows an empty name; so does
  // any device beyond what the 16-bit count can list.
  for (uint32_t id = 0; id < devices && 1 + mapper + id < uint32_t(count);
       ++id) {
    List::query(host, static_cast<int32_t>(id), &entries[1 + mapper + id]);
  }
  return true;
}

template <class List>
void free_list(DllData& data) {
  free_block(List::entries(data));
  List::entries(data) = nullptr;
  List::entry_count(data) = 0;
}

}  // namespace

bool build_out_list(EngineParts& parts) noexcept {
  return build_list<OutList>(parts);
}

bool build_in_list(EngineParts& parts) noexcept {
  return build_list<InList>(parts);
}

void free_device_lists(DllData& data) noexcept {
  free_list<OutList>(data);
  free_list<InList>(data);
}

// Without a mapper, index 1 gives device 0. Index 0 gives -1 there, the id that stands for the
// mapper, so callers must handle "No device" before they ask.
int16_t device_id_for_index(int16_t index, int16_t has_mapper) noexcept {
  return static_cast<int16_t>(index - 1 - has_mapper);
}

}  // namespace tarvel
