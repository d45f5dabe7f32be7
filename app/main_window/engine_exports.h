// The engine's exports as the window program uses them.
#pragma once

#include "engine/exports.h"
#include "engine/setup_exports.h"
