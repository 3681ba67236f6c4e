#include "kxlogging.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <mutex>
#include <vector>

namespace kxlog {
std::atomic<int> g_min_level{0};
}  // namespace kxlog

namespace {

constexpr size_t kHeadMax = 256;
constexpr size_t kLineStack = 1024;

// A piece of the line head with its length known, so that building the
// head measures nothing.
struct HeadText {
  const char* text;
  size_t size;
};

struct LoggerState {
  std::mutex mu;  // configuration, and each write (keeps lines whole and the fd open)
  int fd = -1;    // -1: stderr
  std::string process = "proc";
  // "process[pid] "; never freed, since readers take no lock: one replaced
  // stays in `retired`, where it is still reachable.
  std::atomic<const HeadText*> who{&kUnnamed};
  std::vector<const HeadText*> retired;
  bool configured = false;

  static constexpr HeadText kUnnamed{"proc[0] ", 8};
};

LoggerState& State() {
  static LoggerState* state = new LoggerState();  // never destroyed: usable at exit
  return *state;
}

void ConfigureFromEnvLocked(LoggerState& s) {
  if (s.configured) return;
  s.configured = true;
  std::string who = s.process.substr(0, 80) + "[" + std::to_string(getpid()) + "] ";
  const HeadText* named = new HeadText{strdup(who.c_str()), who.size()};
  const HeadText* before = s.who.exchange(named, std::memory_order_acq_rel);
  if (before != &LoggerState::kUnnamed) s.retired.push_back(before);
  int min_level = 1;
  if (const char* lvl = getenv("KXLOG_LEVEL")) {
    int v = atoi(lvl);
    if (v >= 1 && v <= 4) min_level = v;
  }
  if (const char* path = getenv("KXLOG_FILE")) {
    if (*path) {
      s.fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
      if (s.fd < 0) fprintf(stderr, "kxlogging: cannot open %s: %s\n", path, strerror(errno));
    }
  }
  kxlog::g_min_level.store(min_level, std::memory_order_relaxed);
}

void CloseLocked(LoggerState& s) {
  if (s.fd >= 0) close(s.fd);
  s.fd = -1;
}

// "[LEVEL] " of a line.
HeadText LevelTag(int level) {
  switch (level) {
    case 1:
      return {"[INFO] ", 7};
    case 2:
      return {"[NOTICE] ", 9};
    case 3:
      return {"[ERROR] ", 8};
    default:
      return {"[LOG] ", 6};
  }
}

const char* BaseName(const char* file) {
  if (!file) return "?";
  const char* slash = strrchr(file, '/');
  return slash ? slash + 1 : file;
}

// "YYYY-MM-DD HH:MM:SS" of the current second, formatted once per second per thread.
HeadText SecondStamp(time_t sec) {
  thread_local time_t cached_sec = -1;
  thread_local char cached[64];
  thread_local size_t cached_size = 0;
  if (sec != cached_sec) {
    struct tm tm;
    localtime_r(&sec, &tm);
    int n = snprintf(cached, sizeof cached, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    cached_size = n < 0 ? 0 : std::min(static_cast<size_t>(n), size_t{32});
    cached_sec = sec;
  }
  return HeadText{cached, cached_size};
}

char* Put(char* out, const char* text, size_t size) {
  memcpy(out, text, size);
  return out + size;
}

char* Put(char* out, HeadText text) { return Put(out, text.text, text.size); }

// "[LEVEL] process[pid] file:" of a line, kept for the last level and file
// asked about on this thread: a burst of lines mostly comes from one place.
HeadText LineTag(int level, const char* file) {
  struct Cached {
    int level = 0;
    const char* file = nullptr;
    const HeadText* who = nullptr;
    size_t size = 0;
    char text[kHeadMax];
  };
  thread_local Cached cached;
  const HeadText* who = State().who.load(std::memory_order_acquire);
  if (level != cached.level || file != cached.file || who != cached.who || cached.size == 0) {
    char* p = cached.text;
    p = Put(p, LevelTag(level));
    p = Put(p, *who);
    const char* base = BaseName(file);
    p = Put(p, base, strnlen(base, 96));
    *p++ = ':';
    cached.size = static_cast<size_t>(p - cached.text);
    cached.level = level;
    cached.file = file;
    cached.who = who;
  }
  return HeadText{cached.text, cached.size};
}

// Writes the line head "DATE TIME.mmm [LEVEL] process[pid] file:line: " into
// `out` (kHeadMax bytes); returns its length. Built by hand: it is paid for
// every line.
size_t FormatHead(int level, const char* file, int line, char* out) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  char* p = out;
  p = Put(p, SecondStamp(ts.tv_sec));
  const int ms = static_cast<int>(ts.tv_nsec / 1000000);
  const char frac[5] = {'.', static_cast<char>('0' + ms / 100),
                        static_cast<char>('0' + ms / 10 % 10), static_cast<char>('0' + ms % 10),
                        ' '};
  p = Put(p, frac, sizeof frac);
  p = Put(p, LineTag(level, file));
  p = std::to_chars(p, p + 12, line).ptr;
  p = Put(p, ": ", 2);
  return static_cast<size_t>(p - out);
}

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere to report a failing log
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Lines of a thread inside a kxlog::LineBatch, waiting for their one write.
struct PendingLines {
  int depth = 0;
  std::string text;
};
thread_local PendingLines t_pending;

// Text collected past this goes out before the batch ends.
constexpr size_t kBatchMax = 65536;

void WritePending() {
  if (t_pending.text.empty()) return;
  LoggerState& s = State();
  {
    std::lock_guard<std::mutex> lock(s.mu);
    WriteAll(s.fd >= 0 ? s.fd : STDERR_FILENO, t_pending.text.data(), t_pending.text.size());
  }
  t_pending.text.clear();
}

void AppendPending(int level, const char* file, int line, const char* text, size_t size) {
  std::string& out = t_pending.text;
  const size_t start = out.size();
  out.resize(start + kHeadMax + size + 1);
  size_t len = FormatHead(level, file, line, &out[start]);
  memcpy(&out[start + len], text, size);
  len += size;
  out[start + len++] = '\n';
  out.resize(start + len);
  if (out.size() >= kBatchMax) WritePending();
}

// Writes head, text and newline in one write (or adds them to the batch).
void WriteLine(int level, const char* file, int line, const char* text, size_t size) {
  if (t_pending.depth > 0) {
    AppendPending(level, file, line, text, size);
    return;
  }
  char stack[kLineStack];
  std::string heap;
  char* buf = stack;
  if (kHeadMax + size + 1 > sizeof stack) {
    heap.resize(kHeadMax + size + 1);
    buf = &heap[0];
  }
  size_t len = FormatHead(level, file, line, buf);
  memcpy(buf + len, text, size);
  len += size;
  buf[len++] = '\n';
  LoggerState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  WriteAll(s.fd >= 0 ? s.fd : STDERR_FILENO, buf, len);
}

}  // namespace

void InitKxLogging(int argc, char** argv) {
  LoggerState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  if (argc > 0 && argv && argv[0]) s.process = BaseName(argv[0]);
  s.configured = false;
  CloseLocked(s);
  ConfigureFromEnvLocked(s);
}

void ExitKxLogging() {
  LoggerState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  CloseLocked(s);
}

namespace kxlog {

LineBatch::LineBatch() { ++t_pending.depth; }

LineBatch::~LineBatch() {
  if (--t_pending.depth == 0) WritePending();
}

int ConfigureLevel() {
  LoggerState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  ConfigureFromEnvLocked(s);
  return g_min_level.load(std::memory_order_relaxed);
}

std::string FormatLine(int level, const char* file, int line, const std::string& text) {
  char head[kHeadMax];
  size_t len = FormatHead(level, file, line, head);
  return std::string(head, len) + text;
}

}  // namespace kxlog

void KxLog(int level, int /*flags*/, const char* file, int line, const char* fmt, ...) {
  if (!kxlog::Enabled(level)) return;
  va_list ap;
  va_start(ap, fmt);
  char buf[1024];
  int n = vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0) n = 0;
  std::string big;
  const char* text = buf;
  if (n >= static_cast<int>(sizeof buf)) {
    big.resize(n);
    va_start(ap, fmt);
    vsnprintf(&big[0], n + 1, fmt, ap);
    va_end(ap);
    text = big.data();
  }
  size_t size = static_cast<size_t>(n);
  while (size > 0 && text[size - 1] == '\n') --size;
  WriteLine(level, file, line, text, size);
}

// ---- CKxLogStream ----

void CKxLogStream::AppendText(const char* s) {
  if (!s) s = "(null)";
  Append(s, strlen(s));
}

void CKxLogStream::Append(const char* data, size_t size) {
  if (stream_) {
    stream_->write(data, static_cast<std::streamsize>(size));
  } else if (spill_.empty() && len_ + size <= kInline) {
    memcpy(inline_ + len_, data, size);
    len_ += size;
  } else {
    if (spill_.empty()) spill_.assign(inline_, len_);
    spill_.append(data, size);
  }
}

void CKxLogStream::AppendNumber(long long v) {
  if (stream_) {
    *stream_ << v;
    return;
  }
  char digits[24];
  auto r = std::to_chars(digits, digits + sizeof digits, v);
  Append(digits, static_cast<size_t>(r.ptr - digits));
}

void CKxLogStream::AppendNumber(unsigned long long v) {
  if (stream_) {
    *stream_ << v;
    return;
  }
  char digits[24];
  auto r = std::to_chars(digits, digits + sizeof digits, v);
  Append(digits, static_cast<size_t>(r.ptr - digits));
}

std::ostringstream& CKxLogStream::Stream() {
  if (!stream_) {
    stream_ = std::make_unique<std::ostringstream>();
    if (spill_.empty()) {
      stream_->write(inline_, static_cast<std::streamsize>(len_));
    } else {
      *stream_ << spill_;
    }
  }
  return *stream_;
}

void CKxLogStream::Finish() {
  if (stream_) {
    std::string text = stream_->str();
    WriteLine(level_, file_, line_, text.data(), text.size());
  } else if (!spill_.empty()) {
    WriteLine(level_, file_, line_, spill_.data(), spill_.size());
  } else {
    WriteLine(level_, file_, line_, inline_, len_);
  }
}
