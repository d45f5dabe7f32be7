// The one engine of this process that the exported functions (exports.h)
// drive, on the platform layer. The window program reaches it through the
// exports only; this accessor is for the exports themselves and for the
// tests that check they reach it.
#pragma once

#include "engine/engine.h"

namespace tarvel {

Engine& process_engine() noexcept;

}  // namespace tarvel
