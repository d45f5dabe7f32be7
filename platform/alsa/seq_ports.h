// A walk over every port of every client on the ALSA sequencer, in the
// system's order.
#pragma once

#include <alsa/asoundlib.h>

namespace tarvel::system {

// visit(snd_seq_client_info_t&, snd_seq_port_info_t&) for each
// port of each client.
template <typename Visit>
void for_each_sequencer_port(snd_seq_t* seq, Visit visit) {
  snd_seq_client_info_t* client;
  snd_seq_client_info_alloca(&client);
  snd_seq_port_info_t* port;
  snd_seq_port_info_alloca(&port);
  snd_seq_client_info_set_client(client, -1);
  while (snd_seq_query_next_client(seq, client) >= 0) {
    snd_seq_port_info_set_client(port, snd_seq_client_info_get_client(client));
    snd_seq_port_info_set_port(port, -1);
    while (snd_seq_query_next_port(seq, port) >= 0) visit(*client, *port);
  }
}

}  // namespace tarvel::system
