#include <ctime>

#include "engine/records.h"

namespace tarvel {
namespace {

// Hands out the default channels 0, 1, 2, 3 in construction order.
int32_t object_counter = 0;

}  // namespace

ArpObject::ArpObject() noexcept {
  seed_engine_random(static_cast<uint32_t>(std::time(nullptr)));
  channel = object_counter++;
  length_mode = kLengthLegato;
  descending = 1;
  use_16 = 1;
}

}  // namespace tarvel
