#include "shell_runner.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "kxlogging.h"

namespace platform {

void ShellRunner::Run(const std::string& command) {
  if (system(command.c_str()) == -1) {
    KX_LOG(KX_LOG_ERROR)
        << "system(" << command << ") failed: " << strerror(errno);
  }
}

void ShellRunner::Sleep(unsigned int seconds) {
  unsigned int left = seconds;
  while (left > 0) left = sleep(left);  // a signal cuts sleep() short
}

}  // namespace platform
