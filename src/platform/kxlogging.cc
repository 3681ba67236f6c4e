#include "kxlogging.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <mutex>

namespace {

struct LoggerState {
  std::mutex mu;
  FILE* out = nullptr;  // null: stderr
  int min_level = 1;
  std::string process = "proc";
  bool configured = false;
};

LoggerState& State() {
  static LoggerState* state = new LoggerState();  // never destroyed: usable at exit
  return *state;
}

void ConfigureFromEnvLocked(LoggerState& s) {
  if (s.configured) return;
  s.configured = true;
  s.min_level = 1;
  if (const char* lvl = getenv("KXLOG_LEVEL")) {
    int v = atoi(lvl);
    if (v >= 1 && v <= 4) s.min_level = v;
  }
  if (const char* path = getenv("KXLOG_FILE")) {
    if (*path) {
      s.out = fopen(path, "a");
      if (!s.out) fprintf(stderr, "kxlogging: cannot open %s: %s\n", path, strerror(errno));
    }
  }
}

const char* LevelName(int level) {
  switch (level) {
    case 1: return "INFO";
    case 2: return "NOTICE";
    case 3: return "ERROR";
    default: return "LOG";
  }
}

const char* BaseName(const char* file) {
  if (!file) return "?";
  const char* slash = strrchr(file, '/');
  return slash ? slash + 1 : file;
}

void WriteLine(int level, const char* file, int line, const std::string& text) {
  LoggerState& s = State();
  std::string formatted = kxlog::FormatLine(level, file, line, text);
  formatted.push_back('\n');
  std::lock_guard<std::mutex> lock(s.mu);
  FILE* out = s.out ? s.out : stderr;
  fwrite(formatted.data(), 1, formatted.size(), out);
  fflush(out);
}

}  // namespace

void InitKxLogging(int argc, char** argv) {
  LoggerState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  if (argc > 0 && argv && argv[0]) s.process = BaseName(argv[0]);
  s.configured = false;
  if (s.out) {
    fclose(s.out);
    s.out = nullptr;
  }
  ConfigureFromEnvLocked(s);
}

void ExitKxLogging() {
  LoggerState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  if (s.out) {
    fclose(s.out);
    s.out = nullptr;
  }
}

namespace kxlog {

bool Enabled(int level) {
  LoggerState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  ConfigureFromEnvLocked(s);
  return level >= s.min_level;
}

std::string FormatLine(int level, const char* file, int line, const std::string& text) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm tm;
  localtime_r(&tv.tv_sec, &tm);
  char stamp[64];
  snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03ld", tm.tm_year + 1900,
           tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, (long)(tv.tv_usec / 1000));
  std::string process;
  {
    LoggerState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    process = s.process;
  }
  char head[256];
  snprintf(head, sizeof head, "%s [%s] %s[%d] %s:%d: ", stamp, LevelName(level), process.c_str(),
           (int)getpid(), BaseName(file), line);
  return head + text;
}

}  // namespace kxlog

void KxLog(int level, int /*flags*/, const char* file, int line, const char* fmt, ...) {
  if (!kxlog::Enabled(level)) return;
  va_list ap;
  va_start(ap, fmt);
  char buf[1024];
  int n = vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  std::string text;
  if (n >= (int)sizeof buf) {
    text.resize(n);
    va_start(ap, fmt);
    vsnprintf(&text[0], n + 1, fmt, ap);
    va_end(ap);
  } else if (n > 0) {
    text.assign(buf, n);
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  WriteLine(level, file, line, text);
}

CKxLogStream::CKxLogStream(int level, const char* file, int line, int /*flags*/)
    : level_(level), file_(file), line_(line), enabled_(kxlog::Enabled(level)) {}

CKxLogStream::~CKxLogStream() {
  if (enabled_) WriteLine(level_, file_, line_, out_.str());
}
