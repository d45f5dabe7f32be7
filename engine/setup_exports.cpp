#include "engine/setup_exports.h"

#include "engine/device_ports.h"
#include "engine/midi_output.h"
#include "engine/records.h"

extern "C" int32_t reopen_output_in_dll(int32_t index) {
  using namespace tarvel;
  return reopen_output_port(dll_data_record(), static_cast<int16_t>(index)) ? 1
                                                                            : 0;
}

extern "C" int32_t reopen_input_in_dll(int32_t index) {
  using namespace tarvel;
  return reopen_input_port(dll_data_record(), static_cast<int16_t>(index)) ? 1
                                                                           : 0;
}

extern "C" int32_t reopen_sync_in_dll(int32_t index) {
  using namespace tarvel;
  return reopen_sync_port(dll_data_record(), static_cast<int16_t>(index)) ? 1
                                                                          : 0;
}

extern "C" void set_timer_interval_in_dll(int32_t interval_ms) {
  tarvel::change_timer_interval(tarvel::dll_data_record(), interval_ms);
}

extern "C" void send_program_change_in_dll(int32_t program) {
  tarvel::send_program_change(tarvel::dll_data_record(), program);
}
