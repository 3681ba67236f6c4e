// Process logger. Each line: time, level, process name, file:line, text.
// Levels: 1 information, 2 notice, 3 error. The environment variable
// KXLOG_LEVEL sets the minimum level written (default 1); KXLOG_FILE names a
// file to append to instead of stderr. Safe to use from several threads.
#ifndef PLATFORM_KXLOGGING_H_
#define PLATFORM_KXLOGGING_H_

#include <sstream>
#include <string>

#define KX_LOG_INFO 1
#define KX_LOG_NOTICE 2
#define KX_LOG_ERROR 3

void InitKxLogging(int argc, char** argv);
void ExitKxLogging();

// printf-style logging.
void KxLog(int level, int flags, const char* file, int line, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));

// Stream logging: the line is written when the temporary is destroyed, e.g.
//   CKxLogStream(1, __FILE__, __LINE__, 0) << "value " << v;
class CKxLogStream {
 public:
  CKxLogStream(int level, const char* file, int line, int flags = 0);
  ~CKxLogStream();
  CKxLogStream(const CKxLogStream&) = delete;
  CKxLogStream& operator=(const CKxLogStream&) = delete;

  template <typename T>
  CKxLogStream& operator<<(const T& value) {
    if (enabled_) out_ << value;
    return *this;
  }

 private:
  int level_;
  const char* file_;
  int line_;
  bool enabled_;
  std::ostringstream out_;
};

namespace kxlog {
// True when lines of `level` are written.
bool Enabled(int level);
// Formats one complete line as the logger writes it (without the newline).
std::string FormatLine(int level, const char* file, int line, const std::string& text);
}  // namespace kxlog

#endif  // PLATFORM_KXLOGGING_H_
