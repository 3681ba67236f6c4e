// Test support: a child process driven over its standard input and output,
// line by line (the SDK probe). Its standard error goes to a log file.
#ifndef TESTS_OPENSDK_PROBE_PROCESS_H_
#define TESTS_OPENSDK_PROBE_PROCESS_H_

#include <sys/types.h>

#include <deque>
#include <string>
#include <vector>

namespace testsupport {

class ProbeProcess {
 public:
  ProbeProcess() = default;
  ~ProbeProcess();  // closes its input, then kills it
  ProbeProcess(const ProbeProcess&) = delete;
  ProbeProcess& operator=(const ProbeProcess&) = delete;

  bool Start(const std::string& path, const std::string& log_path);
  // Writes one line (a line feed is added).
  bool Send(const std::string& line);
  // The first output line beginning with `prefix`, waiting up to timeout_ms;
  // it is removed from the queue. Empty on time-out or end of output.
  std::string WaitLine(const std::string& prefix, int timeout_ms);
  // Every queued line beginning with `prefix` after reading what is available;
  // removed from the queue.
  std::vector<std::string> TakeLines(const std::string& prefix);
  // Sends a command and returns its answer (the next line beginning with "rc").
  std::string Command(const std::string& line, int timeout_ms = 10000);

 private:
  // Reads what arrives within timeout_ms into lines_; false at end of output.
  bool ReadSome(int timeout_ms);

  pid_t pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
  std::string partial_;
  std::deque<std::string> lines_;
};

}  // namespace testsupport

#endif  // TESTS_OPENSDK_PROBE_PROCESS_H_
