// Runs shell command lines for the business server (the daily restart of the
// recognition process, the reboot request). A seam: tests record the command
// lines instead of running them.
#ifndef PLATFORM_SHELL_RUNNER_H_
#define PLATFORM_SHELL_RUNNER_H_

#include <string>

namespace platform {

class ShellRunner {
 public:
  virtual ~ShellRunner() = default;

  // Runs `command` through /bin/sh in the process's working directory and
  // waits for the shell; the command's exit status is not reported.
  virtual void Run(const std::string& command);
  // Blocks the calling thread for `seconds`.
  virtual void Sleep(unsigned int seconds);
};

}  // namespace platform

#endif  // PLATFORM_SHELL_RUNNER_H_
