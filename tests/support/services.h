// Test support: the real broker and store on their fixed ports, each in a
// temporary run directory, started and stopped by the test itself. Tests using
// it run in a private network namespace (scripts/in-netns.sh).
#ifndef TESTS_SUPPORT_SERVICES_H_
#define TESTS_SUPPORT_SERVICES_H_

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// A child process started with fork/exec; killed (SIGTERM, then SIGKILL) when destroyed.
class Child {
 public:
  Child() = default;
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Starts argv[0] with the given arguments; stdout/stderr go to `log_path`
  // when not empty. `env` entries ("NAME=value") are added to the environment.
  bool Start(const std::vector<std::string>& argv, const std::string& log_path = "",
             const std::vector<std::string>& env = {});
  // Sends `sig` and waits for the exit. Returns the wait status, or -1.
  int Stop(int sig = 15);
  // Non-blocking: true while the process runs.
  bool Running();
  // Waits up to timeout_ms for the exit; returns the wait status, or -1 on time-out.
  int Wait(int timeout_ms);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// Polls `pred` every 10 ms until it is true or timeout_ms passes.
bool WaitFor(const std::function<bool()>& pred, int timeout_ms);
// True when a TCP connection to 127.0.0.1:port succeeds.
bool PortOpen(unsigned short port);
// A fresh temporary directory (removed by the caller or left for inspection).
std::string MakeTempDir(const std::string& tag);
std::string ReadFile(const std::string& path);
// Absolute path of a built binary, e.g. BinaryPath("src/platform/watchdog").
std::string BinaryPath(const std::string& rel);
std::string SourcePath(const std::string& rel);

// The mosquitto broker on 127.0.0.1:5291 with the repository's configuration.
class Broker {
 public:
  explicit Broker(const std::string& run_dir);
  ~Broker();
  bool Start();  // waits until the port accepts connections
  void Stop();   // SIGKILL: a crash, not an orderly stop
 private:
  std::string run_dir_;
  Child child_;
};

// redis-server on 127.0.0.1:5299 with the repository's configuration.
class Store {
 public:
  explicit Store(const std::string& run_dir);
  ~Store();
  bool Start();
  void Stop();  // SIGTERM: Redis writes and closes its append-only file
 private:
  std::string run_dir_;
  Child child_;
};

// The redis-server whose working directory lies under `dir` (it changes into
// its data directory); -1 when none.
pid_t StorePid(const std::string& dir);

}  // namespace testsupport

#endif  // TESTS_SUPPORT_SERVICES_H_
