#include "kxlogging.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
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

// A mutex of three states on a futex (0 free, 1 held, 2 held with waiters):
// taking and giving it back uncontended is one atomic operation each, which
// matters as it is taken for every line written.
class LineLock {
 public:
  void lock() {
    int expected = 0;
    if (state_.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return;
    if (expected != 2) expected = state_.exchange(2, std::memory_order_acquire);
    while (expected != 0) {
      syscall(SYS_futex, &state_, FUTEX_WAIT_PRIVATE, 2, nullptr, nullptr, 0);
      expected = state_.exchange(2, std::memory_order_acquire);
    }
  }
  void unlock() {
    if (state_.exchange(0, std::memory_order_release) == 2) {
      syscall(SYS_futex, &state_, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }
  }

 private:
  std::atomic<int> state_{0};
  static_assert(sizeof(std::atomic<int>) == sizeof(int), "a futex word");
};

struct LoggerState {
  LineLock mu;  // configuration, and each write (keeps lines whole and the fd open)
  int fd = -1;  // -1: stderr
  // Rotation of the file by size (KXLOG_MAX_BYTES; 0: never): `path` holds
  // at most max_bytes, older lines move to path.1 .. path.<kKeptFiles>.
  std::string path;
  uint64_t max_bytes = 0;
  uint64_t written = 0;  // bytes in `path`: counted, not asked of the file
  std::string process = "proc";
  // "process[pid] "; never freed, since readers take no lock: one replaced
  // stays in `retired`, where it is still reachable.
  std::atomic<const HeadText*> who{&kUnnamed};
  std::vector<const HeadText*> retired;
  bool configured = false;

  static constexpr HeadText kUnnamed{"proc[0] ", 8};
};

inline __attribute__((always_inline)) LoggerState& State() {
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
      s.path = path;
      struct stat st;
      s.written = s.fd >= 0 && fstat(s.fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    }
  }
  s.max_bytes = 0;
  if (const char* cap = getenv("KXLOG_MAX_BYTES")) s.max_bytes = strtoull(cap, nullptr, 10);
  kxlog::g_min_level.store(min_level, std::memory_order_relaxed);
}

void CloseLocked(LoggerState& s) {
  if (s.fd >= 0) close(s.fd);
  s.fd = -1;
  s.path.clear();
}

constexpr int kKeptFiles = 3;

// Moves path.<n> to path.<n+1> (the oldest is replaced), the file to path.1,
// and starts an empty file. Another process appending to the same file keeps
// writing to path.1 until it rotates itself.
void RotateLocked(LoggerState& s) {
  for (int n = kKeptFiles - 1; n >= 1; --n) {
    rename((s.path + "." + std::to_string(n)).c_str(),
           (s.path + "." + std::to_string(n + 1)).c_str());
  }
  rename(s.path.c_str(), (s.path + ".1").c_str());
  const int fd = open(s.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return;  // keep writing to the renamed file rather than nowhere
  close(s.fd);
  s.fd = fd;
  s.written = 0;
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

// "YYYY-MM-DD HH:MM:SS.mmm " of the current time; the date and time are
// formatted once per second per thread, the milliseconds each time.
HeadText TimeStamp(const struct timespec& ts) {
  thread_local time_t cached_sec = -1;
  thread_local char cached[64];
  thread_local size_t cached_size = 0;  // with the milliseconds
  if (ts.tv_sec != cached_sec) {
    struct tm tm;
    localtime_r(&ts.tv_sec, &tm);
    int n = snprintf(cached, sizeof cached, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    size_t size = n < 0 ? 0 : std::min(static_cast<size_t>(n), size_t{32});
    cached[size] = '.';
    cached[size + 4] = ' ';
    cached_size = size + 5;
    cached_sec = ts.tv_sec;
  }
  // The three digits by multiplications that divide exactly in this range
  // (below 1000 for the hundreds, below 100 for the tens).
  const uint32_t ms = static_cast<uint32_t>(ts.tv_nsec / 1000000);
  const uint32_t hundreds = (ms * 5243u) >> 19;
  const uint32_t rest = ms - hundreds * 100u;
  const uint32_t tens = (rest * 103u) >> 10;
  char* digits = cached + cached_size - 4;
  digits[0] = static_cast<char>('0' + hundreds);
  digits[1] = static_cast<char>('0' + tens);
  digits[2] = static_cast<char>('0' + (rest - tens * 10u));
  return HeadText{cached, cached_size};
}

char* Put(char* out, const char* text, size_t size) {
  memcpy(out, text, size);
  return out + size;
}

char* Put(char* out, HeadText text) { return Put(out, text.text, text.size); }

// The longest "[LEVEL] process[pid] file:line: ": a tag, a name of at most
// 80 characters with its number, a file name of at most 96, a line number.
constexpr size_t kTagMax = 9 + 80 + 14 + 96 + 1 + 11 + 2;
static_assert(kTagMax + 32 + 5 <= kHeadMax, "a head fits its buffer");

// Builds "[LEVEL] process[pid] file:line: " into `out` (kTagMax bytes);
// returns its length.
size_t BuildTag(int level, const HeadText& who, const char* file, int line, char* out) {
  char* p = out;
  p = Put(p, LevelTag(level));
  p = Put(p, who);
  const char* base = BaseName(file);
  p = Put(p, base, strnlen(base, 96));
  *p++ = ':';
  p = std::to_chars(p, p + 11, line).ptr;
  p = Put(p, ": ", 2);
  return static_cast<size_t>(p - out);
}

// Puts "[LEVEL] process[pid] file:line: " of a line so that it ends at `end`
// (with kHeadMax bytes of room before it) and returns where it starts. The
// tags of the places that logged last are kept per thread (a longer one is
// built each time): the lines of one event come from a handful of places.
// Two places per set, so that two of them meeting in one set do not take
// turns building theirs. A kept tag lies at the end of its text, which is
// copied whole: a copy of a known size is a few moves.
char* PutTagBefore(int level, const char* file, int line, char* end) {
  constexpr size_t kKept = 104;
  struct Place {
    const char* file = nullptr;
    const HeadText* who = nullptr;
    int level = 0;
    int line = 0;
    size_t size = 0;  // 0: empty
    char text[kKept] = {};
  };
  struct Set {
    Place way[2];
    int last = 0;  // the way used last
  };
  constexpr unsigned kSetBits = 4;
  thread_local Set sets[1u << kSetBits];
  const HeadText* who = State().who.load(std::memory_order_acquire);
  // Neighbouring lines of one file spread over the sets by a multiplicative
  // hash.
  const uint32_t key =
      static_cast<uint32_t>(line) ^ static_cast<uint32_t>(reinterpret_cast<uintptr_t>(file) >> 4);
  Set& set = sets[(key * 2654435761u) >> (32 - kSetBits)];
  int w = 0;
  for (; w < 2; ++w) {
    const Place& p = set.way[w];
    if (p.line == line && p.file == file && p.level == level && p.who == who && p.size != 0) break;
  }
  if (w == 2) {
    char built[kTagMax];
    const size_t size = BuildTag(level, *who, file, line, built);
    if (size > kKept) return Put(end - size, built, size) - size;
    w = 1 - set.last;
    Place& p = set.way[w];
    memcpy(p.text + kKept - size, built, size);
    p.size = size;
    p.level = level;
    p.line = line;
    p.file = file;
    p.who = who;
  }
  set.last = w;
  static_assert(kKept <= kHeadMax - 32, "room for a whole kept text and the time");
  memcpy(end - kKept, set.way[w].text, kKept);
  return end - set.way[w].size;
}

// Writes the line head "DATE TIME.mmm [LEVEL] process[pid] file:line: " so
// that it ends at `end` (with kHeadMax bytes of room before it); returns
// where it starts. Built by hand: it is paid for every line.
char* PutHeadBefore(int level, const char* file, int line, char* end) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  const HeadText stamp = TimeStamp(ts);
  char* start = PutTagBefore(level, file, line, end) - stamp.size;
  // Nearly always this long: a copy of a size known when compiled is a few
  // moves, not a call.
  constexpr size_t kUsual = sizeof "YYYY-MM-DD HH:MM:SS.mmm " - 1;
  if (stamp.size == kUsual) {
    memcpy(start, stamp.text, kUsual);
  } else {
    memcpy(start, stamp.text, stamp.size);
  }
  return start;
}

// write(2) itself: no thread of these processes is ever cancelled, so the
// library's cancellation bookkeeping around each call is left out.
void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = syscall(SYS_write, fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere to report a failing log
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// One write of whole lines to the log, rotating the file first when they
// would take it past its cap (a file never holds less than one write).
void WriteLocked(LoggerState& s, const char* data, size_t size) {
  if (s.fd < 0) {
    WriteAll(STDERR_FILENO, data, size);
    return;
  }
  if (s.max_bytes > 0 && s.written > 0 && s.written + size > s.max_bytes) RotateLocked(s);
  WriteAll(s.fd, data, size);
  s.written += size;
}

// Writes a line whose text lies at `text` with kHeadMax bytes free before it
// and one after it: the head and the newline are put around it in place.
inline __attribute__((always_inline)) void WriteInPlace(int level, const char* file, int line,
                                                        char* text, size_t size) {
  char* start = PutHeadBefore(level, file, line, text);
  text[size] = '\n';
  LoggerState& s = State();
  std::lock_guard<LineLock> lock(s.mu);
  WriteLocked(s, start, static_cast<size_t>(text + size + 1 - start));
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
    std::lock_guard<LineLock> lock(s.mu);
    WriteLocked(s, t_pending.text.data(), t_pending.text.size());
  }
  t_pending.text.clear();
}

void AppendPending(int level, const char* file, int line, const char* text, size_t size) {
  char head[kHeadMax];
  char* start = PutHeadBefore(level, file, line, head + sizeof head);
  std::string& out = t_pending.text;
  out.append(start, static_cast<size_t>(head + sizeof head - start));
  out.append(text, size);
  out += '\n';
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
  memcpy(buf + kHeadMax, text, size);
  WriteInPlace(level, file, line, buf + kHeadMax, size);
}

}  // namespace

void InitKxLogging(int argc, char** argv) {
  LoggerState& s = State();
  std::lock_guard<LineLock> lock(s.mu);
  if (argc > 0 && argv && argv[0]) s.process = BaseName(argv[0]);
  s.configured = false;
  CloseLocked(s);
  ConfigureFromEnvLocked(s);
}

void ExitKxLogging() {
  LoggerState& s = State();
  std::lock_guard<LineLock> lock(s.mu);
  CloseLocked(s);
}

namespace kxlog {

LineBatch::LineBatch() { ++t_pending.depth; }

LineBatch::~LineBatch() {
  if (--t_pending.depth == 0) WritePending();
}

int ConfigureLevel() {
  LoggerState& s = State();
  std::lock_guard<LineLock> lock(s.mu);
  ConfigureFromEnvLocked(s);
  return g_min_level.load(std::memory_order_relaxed);
}

std::string FormatLine(int level, const char* file, int line, const std::string& text) {
  char head[kHeadMax];
  char* start = PutHeadBefore(level, file, line, head + sizeof head);
  return std::string(start, static_cast<size_t>(head + sizeof head - start)) + text;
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

void CKxLogStream::AppendElsewhere(const char* data, size_t size) {
  if (stream_) {
    stream_->write(data, static_cast<std::streamsize>(size));
    return;
  }
  if (spill_.empty()) spill_.assign(buf_ + kHeadRoom, len_);
  spill_.append(data, size);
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
      stream_->write(buf_ + kHeadRoom, static_cast<std::streamsize>(len_));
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
  } else if (t_pending.depth > 0) {
    WriteLine(level_, file_, line_, buf_ + kHeadRoom, len_);
  } else {
    static_assert(kHeadRoom >= kHeadMax, "room for any head");
    WriteInPlace(level_, file_, line_, buf_ + kHeadRoom, len_);
  }
}
