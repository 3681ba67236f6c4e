// Sends this process's log lines to a temporary file for the lifetime of the
// object, so a test can look for the lines a behaviour must log.
#ifndef TESTS_PLATESCAN_LOG_CAPTURE_H_
#define TESTS_PLATESCAN_LOG_CAPTURE_H_

#include <string>

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string Text() const;
  // Number of lines containing `needle`.
  int Count(const std::string& needle) const;

 private:
  std::string path_;
};

#endif  // TESTS_PLATESCAN_LOG_CAPTURE_H_
