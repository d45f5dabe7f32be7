#include "tests/e2e/jack_test_server.h"

#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace tarvel::testing {
namespace {

constexpr auto kStartLimit = std::chrono::seconds(10);
constexpr auto kStopLimit = std::chrono::seconds(5);
// Other test runs on the machine use the same server name, one at a time.
constexpr auto kWaitForName = std::chrono::seconds(600);

bool server_answers(const std::string& name) {
  jack_status_t status;
  // Named for this process: probes of other runs at the same moment would
  // otherwise be refused, and a running server taken for none.
  const std::string probe = "tarvel-probe-" + std::to_string(getpid());
  jack_client_t* client = jack_client_open(
      probe.c_str(),
      static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
      name.c_str());
  if (!client) return false;
  jack_client_close(client);
  return true;
}

bool wait_for_exit(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

std::string test_server_name() {
  const char* chosen = std::getenv("TARVEL_TEST_JACK_SERVER");
  return chosen && *chosen ? chosen : kTestServerName;
}

bool JackTestServer::start(int period_frames, int sample_rate, bool realtime) {
  stop();
  const auto end = std::chrono::steady_clock::now() + kWaitForName;
  while (std::chrono::steady_clock::now() < end) {
    // A server of this name that is not ours would answer in place of the
    // one we start: wait until its run is over.
    if (server_answers(name_)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      continue;
    }
    if (start_once(period_frames, sample_rate, realtime && !realtime_refused_))
      return true;
    if (gave_up_) return false;
  }
  return false;
}

bool JackTestServer::start_once(int period_frames, int sample_rate,
                                bool realtime) {
  const std::string period = std::to_string(period_frames);
  const std::string rate = std::to_string(sample_rate);
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    // A test killed at its time limit takes its server with it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
    const char* mode = realtime ? "-R" : "--no-realtime";
    execlp("jackd", "jackd", mode, "-n", name_.c_str(), "-d", "dummy", "-r",
           rate.c_str(), "-p", period.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto end = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      if (!server_answers(name_)) {
        // Not another run's server: this system refuses a realtime one, or
        // jackd cannot run at all.
        if (!realtime) gave_up_ = true;
        realtime_refused_ = true;
      }
      return false;
    }
    if (server_answers(name_)) {
      // The server that answers may be another run's, started at the same
      // moment; ours then exits at once.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill_hard();
  return false;
}

void JackTestServer::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  if (!wait_for_exit(pid_, kStopLimit)) {
    kill(pid_, SIGKILL);
    wait_for_exit(pid_, kStopLimit);
  }
  pid_ = -1;
}

void JackTestServer::kill_hard() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  wait_for_exit(pid_, kStopLimit);
  pid_ = -1;
}

}  // namespace tarvel::testing
