// Process logger. Each line: time, level, process name, file:line, text.
// Levels: 1 information, 2 notice, 3 error. The environment variable
// KXLOG_LEVEL sets the minimum level written (default 1); KXLOG_FILE names a
// file to append to instead of stderr. Safe to use from several threads; each
// line reaches the file whole within one write, so lines never interleave.
//
// Cost: a line below the minimum level costs one compare (the stream buffers
// nothing); KX_LOG(level) << ... also skips evaluating the operands. A
// written line is formatted into a buffer on the stack (a stream's line in
// its own buffer, the head put before the text), its time prefix is
// formatted once per second, and nothing is buffered in stdio.
#ifndef PLATFORM_KXLOGGING_H_
#define PLATFORM_KXLOGGING_H_

#include <stddef.h>
#include <string.h>

#include <atomic>
#include <memory>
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

namespace kxlog {
// Minimum level written; 0 until the environment has been read.
extern std::atomic<int> g_min_level;
// Reads the environment once and returns the minimum level.
int ConfigureLevel();
// True when lines of `level` are written.
inline bool Enabled(int level) {
  int min = g_min_level.load(std::memory_order_relaxed);
  if (min == 0) min = ConfigureLevel();
  return level >= min;
}
// While one lives on a thread, the lines that thread writes are collected
// and reach the log in one write when the outermost one ends (earlier once
// 64 KiB have gathered), each line whole and stamped when it was logged. For
// bursts of lines of one event, where a write per line would cost more than
// the work logged; the lines of other threads are not held back.
class LineBatch {
 public:
  LineBatch();
  ~LineBatch();
  LineBatch(const LineBatch&) = delete;
  LineBatch& operator=(const LineBatch&) = delete;
};
// Formats one complete line as the logger writes it (without the newline).
std::string FormatLine(int level, const char* file, int line, const std::string& text);
}  // namespace kxlog

// Stream logging: the line is written when the temporary is destroyed, e.g.
//   CKxLogStream(1, __FILE__, __LINE__, 0) << "value " << v;
// Text, characters and numbers are appended directly (as an ostream would
// print them); any other value or a manipulator switches the rest of the line
// to an ostringstream.
class CKxLogStream {
 public:
  CKxLogStream(int level, const char* file, int line, int /*flags*/ = 0)
      : level_(level), file_(file), line_(line), enabled_(kxlog::Enabled(level)) {}
  ~CKxLogStream() {
    if (enabled_) Finish();
  }
  CKxLogStream(const CKxLogStream&) = delete;
  CKxLogStream& operator=(const CKxLogStream&) = delete;

  CKxLogStream& operator<<(const char* s) {
    if (enabled_) AppendText(s);
    return *this;
  }
  CKxLogStream& operator<<(char* s) { return *this << static_cast<const char*>(s); }
  CKxLogStream& operator<<(const std::string& s) {
    if (enabled_) Append(s.data(), s.size());
    return *this;
  }
  CKxLogStream& operator<<(char c) {
    if (enabled_) Append(&c, 1);
    return *this;
  }
  CKxLogStream& operator<<(int v) { return Number(static_cast<long long>(v)); }
  CKxLogStream& operator<<(long v) { return Number(static_cast<long long>(v)); }
  CKxLogStream& operator<<(long long v) { return Number(v); }
  CKxLogStream& operator<<(unsigned v) { return Number(static_cast<unsigned long long>(v)); }
  CKxLogStream& operator<<(unsigned long v) { return Number(static_cast<unsigned long long>(v)); }
  CKxLogStream& operator<<(unsigned long long v) { return Number(v); }
  // Everything else (bool, floating point, pointers, manipulators, own types).
  template <typename T>
  CKxLogStream& operator<<(const T& value) {
    if (enabled_) Stream() << value;
    return *this;
  }
  CKxLogStream& operator<<(std::ostream& (*manip)(std::ostream&)) {
    if (enabled_) Stream() << manip;
    return *this;
  }
  CKxLogStream& operator<<(std::ios_base& (*manip)(std::ios_base&)) {
    if (enabled_) Stream() << manip;
    return *this;
  }

 private:
  static constexpr size_t kInline = 400;
  // Room before the text for the line's head, which is put there when the
  // line is written (and one byte after it for the newline).
  static constexpr size_t kHeadRoom = 256;

  template <typename N>
  CKxLogStream& Number(N v) {
    if (enabled_) AppendNumber(v);
    return *this;
  }
  void AppendText(const char* s);
  void Append(const char* data, size_t size) {
    if (!stream_ && spill_.empty() && len_ + size <= kInline) {
      memcpy(buf_ + kHeadRoom + len_, data, size);
      len_ += size;
    } else {
      AppendElsewhere(data, size);
    }
  }
  void AppendElsewhere(const char* data, size_t size);
  void AppendNumber(long long v);
  void AppendNumber(unsigned long long v);
  std::ostringstream& Stream();
  void Finish();

  int level_;
  const char* file_;
  int line_;
  bool enabled_;
  size_t len_ = 0;
  std::string spill_;                           // the text once it outgrows buf_
  std::unique_ptr<std::ostringstream> stream_;  // the rest of the line, once needed
  char buf_[kHeadRoom + kInline + 1];           // head room, text, newline
};

namespace kxlog {
// Turns the streamed line into a void expression, so that KX_LOG can be one
// conditional expression (no if/else to bind to a caller's else).
struct Voidify {
  void operator&(const CKxLogStream&) const {}
};
}  // namespace kxlog

// Logs through a stream only when `level` is written; the operands are not
// evaluated otherwise:  KX_LOG(KX_LOG_INFO) << "value " << v;
// Safe as the body of an if without braces.
#define KX_LOG(level)                                \
  !kxlog::Enabled(level) ? static_cast<void>(0)      \
                         : kxlog::Voidify() & CKxLogStream((level), __FILE__, __LINE__, 0)

#endif  // PLATFORM_KXLOGGING_H_
