#include "platform/jack/jack_client_open.h"

#include <cstring>

#include "platform/system/client_name.h"

namespace tarvel::system {

bool jack_client_name_has_ports(jack_client_t* own, const std::string& name) {
  // Listed in full and compared as text: a client name may hold characters
  // that a port pattern would read as a regular expression.
  const char** ports = jack_get_ports(own, nullptr, nullptr, 0);
  if (!ports) return false;
  const std::string prefix = name + ":";
  bool found = false;
  for (const char** port = ports; *port && !found; ++port)
    found = std::strncmp(*port, prefix.c_str(), prefix.size()) == 0;
  jack_free(ports);
  return found;
}

jack_client_t* open_jack_client_under_free_name(const std::string& server,
                                                const std::string& base,
                                                int first_copy,
                                                jack_status_t& status) {
  // JACK would rename a clashing client after its own fashion ("NAME-01");
  // we ask for exact names and number the copies as the window shows them.
  const int options = JackNoStartServer | JackUseExactName |
                      (server.empty() ? 0 : JackServerName);
  if (first_copy < 1 || first_copy > kMaxNumberedCopies) first_copy = 1;
  status = static_cast<jack_status_t>(0);
  for (int tried = 0; tried < kMaxNumberedCopies; ++tried) {
    const int copy = (first_copy - 1 + tried) % kMaxNumberedCopies + 1;
    const std::string name = numbered_client_name(base, copy);
    jack_client_t* client =
        jack_client_open(name.c_str(), static_cast<jack_options_t>(options),
                         &status, server.c_str());
    // libjack 2 reports a taken name as a server error, not as
    // JackNameNotUnique; only a server that does not answer ends the search.
    if (!client) {
      if (status & JackServerFailed) return nullptr;
      continue;
    }
    // Our new client has no ports yet: ports of this name are another's.
    if (!jack_client_name_has_ports(client, jack_get_client_name(client)))
      return client;
    jack_client_close(client);
  }
  status = static_cast<jack_status_t>(status | JackFailure | JackNameNotUnique);
  return nullptr;
}

}  // namespace tarvel::system
