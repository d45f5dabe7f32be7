/*
 * Builds an arpeggiator object with its channel and starting settings.
 */
#include "engine/records.h"

namespace tarvel {

ArpObject::ArpObject(int32_t listen_channel) noexcept {
  channel = listen_channel;
  length_mode = kLengthLegato;
  descending = 1;
  use_16 = 1;
}

}  // namespace tarvel
