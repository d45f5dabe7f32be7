// The engine's start and stop, as the window program calls them.
#pragma once

#include <cstdint>

#if __has_include("engine/exports.h")
#include "engine/exports.h"
#else
extern "C" {
// Low 16 bits: 0 when the engine runs, else the step that failed.
int32_t init_func_in_dll();
void cleanup_func_in_dll();
}
#endif
