// A shell that runs nothing: it records the command lines and the sleeps.
#ifndef TESTS_SUPPORT_PLATFORM_TESTING_FAKE_SHELL_RUNNER_H_
#define TESTS_SUPPORT_PLATFORM_TESTING_FAKE_SHELL_RUNNER_H_

#include <string>
#include <vector>

#include "shell_runner.h"

namespace platform_testing {

class FakeShellRunner : public platform::ShellRunner {
 public:
  void Run(const std::string& command) override { commands_.push_back(command); }
  void Sleep(unsigned int seconds) override { sleeps_.push_back(seconds); }

  const std::vector<std::string>& commands() const { return commands_; }
  const std::vector<unsigned int>& sleeps() const { return sleeps_; }

 private:
  std::vector<std::string> commands_;
  std::vector<unsigned int> sleeps_;
};

}  // namespace platform_testing

#endif  // TESTS_SUPPORT_PLATFORM_TESTING_FAKE_SHELL_RUNNER_H_
