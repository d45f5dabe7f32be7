// Runs a piece of a test in a child process, as the program would run it:
// with a deadline, so that a save or a load that blocks fails the test
// instead of hanging it, and, where a row needs it, as an ordinary user
// (the tests run as root here and in CI, and root ignores file modes).
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace tarvel::testing {

inline constexpr uid_t kNobody = 65534;
// "Within a few seconds": a save or load that takes longer is a hang.
inline constexpr auto kChildDeadline = std::chrono::seconds(5);
// Exit code of a child that could not become the user asked for.
inline constexpr int kCouldNotDropPrivileges = 120;

enum class RunAs { Us, Nobody };

struct ChildEnd {
  bool ended_in_time = false;
  int exit_code = -1;  // -1: ended by a signal
  std::chrono::milliseconds took{};
};

// True when the tests run as root, so that RunAs::Nobody is a real user
// with fewer rights. As another user the rows run as that user.
inline bool can_drop_to_nobody() {
  return ::geteuid() == 0;
}

inline ChildEnd wait_for_child(pid_t child,
                               std::chrono::milliseconds deadline) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  ChildEnd end;
  int status = 0;
  while (true) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) {
      end.ended_in_time = true;
      break;
    }
    if (Clock::now() - start > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  end.took = std::chrono::duration_cast<std::chrono::milliseconds>(
      Clock::now() - start);
  if (end.ended_in_time && WIFEXITED(status))
    end.exit_code = WEXITSTATUS(status);
  return end;
}

// body's result is the child's exit code (0..119).
inline pid_t start_child(RunAs as, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  if (as == RunAs::Nobody && can_drop_to_nobody()) {
    if (::setgroups(0, nullptr) != 0 ||
        ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0)
      ::_exit(kCouldNotDropPrivileges);
  }
  ::_exit(body());
}

// A folder that takes no new files from RunAs::Nobody: root's own folder
// (mode 0755) as it is when the tests run as root, else the folder made
// read-only while this lives.
class FolderClosedToNobody {
 public:
  explicit FolderClosedToNobody(std::string folder)
      : folder_(std::move(folder)) {
    if (!can_drop_to_nobody()) ::chmod(folder_.c_str(), 0555);
  }
  ~FolderClosedToNobody() {
    if (!can_drop_to_nobody()) ::chmod(folder_.c_str(), 0755);
  }

 private:
  std::string folder_;
};

inline ChildEnd run_in_child(RunAs as, const std::function<int()>& body) {
  return wait_for_child(
      start_child(as, body),
      std::chrono::duration_cast<std::chrono::milliseconds>(kChildDeadline));
}

}  // namespace tarvel::testing
