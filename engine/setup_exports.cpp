// What MIDI Setup's OK and the program menu ask of the process-wide engine.
#include "engine/setup_exports.h"

#include "engine/process_engine.h"

extern "C" int32_t reopen_output_in_dll(int32_t index) {
  return tarvel::process_engine().reopen_output(static_cast<int16_t>(index))
             ? 1
             : 0;
}

extern "C" int32_t reopen_input_in_dll(int32_t index) {
  return tarvel::process_engine().reopen_input(static_cast<int16_t>(index)) ? 1
                                                                            : 0;
}

extern "C" int32_t reopen_sync_in_dll(int32_t index) {
  return tarvel::process_engine().reopen_sync(static_cast<int16_t>(index)) ? 1
                                                                           : 0;
}

// The interval passes at its full 32 bits, unlike the indices above; bringing it into range is
// left to the engine.
extern "C" void set_timer_interval_in_dll(int32_t interval_ms) {
  tarvel::process_engine().change_timer_interval(interval_ms);
}

extern "C" void send_program_change_in_dll(int32_t program) {
  tarvel::process_engine().send_program_change(program);
}
