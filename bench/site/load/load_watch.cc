#include "load_watch.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "proc_memory.h"

namespace siteload {

int64_t LoadWatch::CpuMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name may hold blanks: fields are counted after its ')'.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  long long utime = -1, stime = -1;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  if (utime < 0 || stime < 0) return -1;
  return (utime + stime) * 1000 / sysconf(_SC_CLK_TCK);
}

void LoadWatch::Begin(int64_t now_ms) {
  if (pid_ == 0) return;
  begin_ms_ = now_ms;
  begin_cpu_ms_ = CpuMs(pid_);
}

void LoadWatch::Sample() {
  if (pid_ == 0) return;
  const ProcMemory m = ReadProcMemory(pid_);
  max_rss_kb_ = std::max(max_rss_kb_, m.rss_kb);
  max_private_kb_ = std::max(max_private_kb_, m.private_kb);
}

void LoadWatch::End(int64_t now_ms) {
  if (pid_ == 0 || begin_cpu_ms_ < 0 || now_ms <= begin_ms_) return;
  const int64_t cpu = CpuMs(pid_);
  if (cpu < 0) return;
  cpu_percent_ =
      100.0 * static_cast<double>(cpu - begin_cpu_ms_) / static_cast<double>(now_ms - begin_ms_);
}

}  // namespace siteload
