// The CPU time and memory of a process the load is aimed at (sitehub), read
// from /proc while the load runs.
#ifndef BENCH_SITE_LOAD_LOAD_WATCH_H_
#define BENCH_SITE_LOAD_LOAD_WATCH_H_

#include <stdint.h>
#include <sys/types.h>

namespace siteload {

class LoadWatch {
 public:
  // Watches `pid`; 0 watches nothing (every figure stays -1).
  explicit LoadWatch(pid_t pid) : pid_(pid) {}

  // Starts the CPU measurement now.
  void Begin(int64_t now_ms);
  // Samples the memory (the largest resident size seen is kept).
  void Sample();
  // Ends the CPU measurement now: the share of one core used since Begin.
  void End(int64_t now_ms);

  double cpu_percent() const { return cpu_percent_; }
  long max_rss_kb() const { return max_rss_kb_; }
  long max_private_kb() const { return max_private_kb_; }

  // User plus system CPU time of `pid` in milliseconds; -1 when unreadable.
  static int64_t CpuMs(pid_t pid);

 private:
  pid_t pid_;
  int64_t begin_ms_ = 0;
  int64_t begin_cpu_ms_ = -1;
  double cpu_percent_ = -1;
  long max_rss_kb_ = -1;
  long max_private_kb_ = -1;
};

}  // namespace siteload

#endif  // BENCH_SITE_LOAD_LOAD_WATCH_H_
