// One of our Link sessions as a peer that a test drives line by line on
// stdin, each answered with one line on stdout:
//   join BPM BEAT [PLAYING]  joins with that tempo, our beat now and
//                            whether we play (0, 1)      -> ok join
//   leave | play | stop | tempo BPM                          -> ok <command>
//   state   -> state peers=N tempo=BPM playing=0|1 beat=B at=US
// (beat: ours at program time US, the monotonic clock's microseconds).
// This thread is the one real-time reader of the timeline.
#include <time.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/link/link_session.h"

namespace {

int64_t program_now(const void*) noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1000;
}

void print_state(const tarvel::link::LinkSession& session) {
  const int64_t at = program_now(nullptr);
  const tarvel::TimelinePoint point = session.timeline_at(at);
  std::printf("state peers=%d tempo=%.4f playing=%d beat=%.6f at=%lld\n",
              session.peers(), session.tempo(), point.rolling ? 1 : 0,
              point.quarter, static_cast<long long>(at));
}

}  // namespace

int main() {
  tarvel::link::LinkSession session(tarvel::OutputClock{&program_now});
  std::printf("ready\n");
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "join") {
      double bpm = 120, beat = 0;
      int playing = 0;
      words >> bpm >> beat >> playing;
      session.join(bpm, beat, program_now(nullptr), playing != 0);
    } else if (command == "leave") {
      session.leave();
    } else if (command == "play") {
      session.set_playing(true);
    } else if (command == "stop") {
      session.set_playing(false);
    } else if (command == "tempo") {
      double bpm = 120;
      words >> bpm;
      session.set_tempo(bpm);
    } else if (command == "state") {
      print_state(session);
      std::fflush(stdout);
      continue;
    } else if (command == "quit") {
      break;
    } else {
      std::printf("error unknown command %s\n", command.c_str());
      std::fflush(stdout);
      continue;
    }
    std::printf("ok %s\n", line.c_str());
    std::fflush(stdout);
  }
  return 0;
}
