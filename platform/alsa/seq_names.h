// Names on the ALSA sequencer: our client's name when another copy of the
// program already holds it, and the full names of the system's ports.
#pragma once

#include <string>
#include <vector>

namespace tarvel::system {

// base when no client in taken has it, else the first free of "base 2",
// "base 3", ... (numbered_client_name).
std::string free_client_name(const std::string& base,
                             const std::vector<std::string>& taken);

// "Client:Port", the form the port lists show and open by.
inline std::string full_port_name(const std::string& client,
                                  const std::string& port) {
  return client + ":" + port;
}

}  // namespace tarvel::system
