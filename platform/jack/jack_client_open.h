// Opening our JACK clients under names no other client has. libjack 2
// refuses a taken name under JackUseExactName; PipeWire's JACK accepts it
// and two clients then share one name, so a name also counts as taken when
// ports of another client carry it.
#pragma once

#include <jack/jack.h>

#include <string>

namespace tarvel::system {

// Opens a client (never starting a server; server empty: the default one)
// under the first free name of the series numbered_client_name(base, n),
// from n = first_copy up, then the numbers below it. nullptr when the
// server does not answer or every name is taken; status says which.
jack_client_t* open_jack_client_under_free_name(const std::string& server,
                                                const std::string& base,
                                                int first_copy,
                                                jack_status_t& status);

// Whether ports of any client but `own` are named "name:...". Window
// thread.
bool jack_client_name_has_ports(jack_client_t* own, const std::string& name);

}  // namespace tarvel::system
