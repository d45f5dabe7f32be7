// A JACK server of the test's own (dummy driver), started as a child and
// stopped at the end, under one fixed name so that it never takes another
// of the machine's few server slots.
#pragma once

#include <sys/types.h>

#include <string>

namespace tarvel::testing {

inline constexpr const char* kTestServerName = "tarvel-test";
// The name this run uses: TARVEL_TEST_JACK_SERVER when set (so that two
// checkouts testing on one machine never meet on one server), else the
// fixed name.
std::string test_server_name();

class JackTestServer {
 public:
  JackTestServer() = default;
  ~JackTestServer() { stop(); }
  JackTestServer(const JackTestServer&) = delete;
  JackTestServer& operator=(const JackTestServer&) = delete;

  // Starts jackd and waits until a client can connect; false on failure.
  // realtime: ask for a realtime server (-R) instead of --no-realtime (a
  // system that refuses runs it without). Another test run holding the
  // name is waited for.
  bool start(int period_frames = 256, int sample_rate = 48000,
             bool realtime = true);
  // Asks the server to exit and waits for it (killing it after a while).
  void stop();
  // Kills the server at once, as a crash would, and reaps it.
  void kill_hard();
  bool running() const { return pid_ > 0; }
  const std::string& name() const { return name_; }

 private:
  bool start_once(int period_frames, int sample_rate, bool realtime);
  std::string name_ = test_server_name();
  pid_t pid_ = -1;
  bool realtime_refused_ = false;
  bool gave_up_ = false;  // jackd exits at once even without realtime
};

}  // namespace tarvel::testing
