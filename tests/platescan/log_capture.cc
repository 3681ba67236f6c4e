#include "log_capture.h"

#include <stdlib.h>
#include <unistd.h>

#include <sstream>

#include "kxlogging.h"
#include "services.h"

LogCapture::LogCapture() {
  path_ = testsupport::MakeTempDir("platescan-log") + "/log";
  setenv("KXLOG_FILE", path_.c_str(), 1);
  InitKxLogging(0, nullptr);
}

LogCapture::~LogCapture() {
  unsetenv("KXLOG_FILE");
  InitKxLogging(0, nullptr);
  unlink(path_.c_str());
  rmdir(path_.substr(0, path_.rfind('/')).c_str());
}

std::string LogCapture::Text() const { return testsupport::ReadFile(path_); }

int LogCapture::Count(const std::string& needle) const {
  std::istringstream in(Text());
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find(needle) != std::string::npos) ++n;
  }
  return n;
}
