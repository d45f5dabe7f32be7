#include "engine/records.h"

namespace tarvel {
namespace {

// Constructed at library load, in array order.
DllData dll_data;
ArpObject arp_objects[kObjectCount];

}  // namespace

DllData& dll_data_record() noexcept {
  return dll_data;
}
ArpObject* arp_object_records() noexcept {
  return arp_objects;
}

}  // namespace tarvel

extern "C" tarvel::DllData* get_pointer_to_dll_data() {
  return &tarvel::dll_data_record();
}

extern "C" tarvel::ArpObject* get_pointer_to_arp_note_data_in_dll() {
  return tarvel::arp_object_records();
}
