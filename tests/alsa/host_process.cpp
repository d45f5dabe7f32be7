/*
 * Spawns a child with a pipe on its standard input and another on its standard output, then talks
 * to it in lines. A command is written whole, and expect() reads lines through read_line() until
 * one begins with the wanted prefix, an error line comes or the deadline passes. Bytes beyond the
 * current line stay in pending_ for the next read, so calls must follow one another from a single
 * thread.
 */
#include "tests/alsa/host_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "platform/timing/rt_clock.h"

extern char** environ;

namespace tarvel::test {
namespace {

using system::monotonic_us;

constexpr int64_t kReadyWaitUs = 20000000;  // emulation starts slowly
constexpr int64_t kAnswerWaitUs = 10000000;
constexpr int64_t kExitWaitUs = 10000000;

}  // namespace

HostProcess::HostProcess(const std::string& path,
                         const std::vector<std::string>& args) {
  int in_pipe[2], out_pipe[2];
  // Close-on-exec keeps these ends out of other children; the copies made by dup2 on 0 and 1 lack
  // the flag and survive the exec.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  std::vector<std::string> all{path};
  all.insert(all.end(), args.begin(), args.end());
  // The pointers lead into the strings of all, so all must be complete before this and outlive the
  // spawn.
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int spawned =
      posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  to_host_ = in_pipe[1];
  from_host_ = out_pipe[0];
  if (spawned != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + path);
  }
  expect("ready", kReadyWaitUs);
}

HostProcess::~HostProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (to_host_ >= 0) ::close(to_host_);
  if (from_host_ >= 0) ::close(from_host_);
}

bool HostProcess::read_line(std::string& line, int64_t deadline_us) {
  for (;;) {
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return true;
    }
    const int64_t left = deadline_us - monotonic_us();
    if (left <= 0) return false;
    pollfd descriptor{from_host_, POLLIN, 0};
    // Rounding up makes 400 us left a 1 ms wait, not a busy loop of zero waits. A timeout or an
    // interrupted poll goes back to the deadline check.
    if (poll(&descriptor, 1, static_cast<int>(left / 1000) + 1) <= 0) continue;
    char buffer[256];
    const ssize_t got = ::read(from_host_, buffer, sizeof buffer);
    if (got <= 0) return false;
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

std::string HostProcess::expect(const std::string& prefix, int64_t timeout_us) {
  const int64_t deadline = monotonic_us() + timeout_us;
  std::string line;
  while (read_line(line, deadline)) {
    // Lines that match neither prefix are dropped.
    if (line.rfind(prefix, 0) == 0) return line;
    if (line.rfind("error", 0) == 0) throw std::runtime_error(line);
  }
  throw std::runtime_error("no '" + prefix + "' from the host");
}

std::string HostProcess::command(const std::string& text) {
  const std::string line = text + "\n";
  if (::write(to_host_, line.data(), line.size()) !=
      static_cast<ssize_t>(line.size()))
    throw std::runtime_error("the host does not listen");
  return expect(text == "status" ? "status" : "ok " + text, kAnswerWaitUs);
}

int HostProcess::status(const std::string& name) {
  const std::string line = command("status");
  // The leading space makes the name match whole: "count" does not find "discount=3".
  const std::string key = " " + name + "=";
  const std::size_t at = line.find(key);
  if (at == std::string::npos) throw std::runtime_error("no " + name);
  return std::stoi(line.substr(at + key.size()));
}

int HostProcess::quit() {
  (void)!::write(to_host_, "quit\n", 5);
  const int64_t deadline = monotonic_us() + kExitWaitUs;
  int status = 0;
  while (monotonic_us() < deadline) {
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // The child is reaped, so the destructor must not signal this pid, which the system may
      // reuse.
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    system::sleep_until_us(monotonic_us() + 10000);
  }
  // On a timeout pid_ stays set, which leaves the kill to the destructor.
  return -1;
}

}  // namespace tarvel::test
