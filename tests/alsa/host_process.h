// The headless engine host (tests/e2e/engine_host.cpp) as a child process,
// driven line by line over its standard input and output.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarvel::test {

class HostProcess {
 public:
  // Starts the host and waits for its "ready" line; throws when it does
  // not come.
  HostProcess(const std::string& path, const std::vector<std::string>& args);
  // Ends the host if it still runs.
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // Sends a command and returns its answer line ("ok ..." or "status ...").
  std::string command(const std::string& text);
  // One number of the status line.
  int status(const std::string& name);
  // "quit"; returns the exit status (-1 when it had to be killed).
  int quit();

 private:
  std::string expect(const std::string& prefix, int64_t timeout_us);
  bool read_line(std::string& line, int64_t deadline_us);

  pid_t pid_ = -1;
  int to_host_ = -1;
  int from_host_ = -1;
  std::string pending_;
};

}  // namespace tarvel::test
