// Names of our ALSA or JACK client when several copies of the program run:
// the first copy takes the name itself, the second "NAME 2", and so on.
#pragma once

#include <string>

namespace tarvel::system {

// How many copies a driver tries before it gives up on a free name.
inline constexpr int kMaxNumberedCopies = 16;

// copy 1 is the name itself.
inline std::string numbered_client_name(const std::string& name, int copy) {
  return copy <= 1 ? name : name + " " + std::to_string(copy);
}

}  // namespace tarvel::system
