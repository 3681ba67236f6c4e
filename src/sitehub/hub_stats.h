// Counters of one sitehub process, shared by its ingest and HTTP threads:
// events stored per second over the last minute, rejected messages by reason
// and the length of the ingest queue.
#ifndef SITEHUB_HUB_STATS_H_
#define SITEHUB_HUB_STATS_H_

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace sitehub {

class HubStats {
 public:
  // Adds `n` to the counter of `reason` (e.g. "malformed", "duplicate").
  void Count(const std::string& reason, int64_t n = 1);
  // Notes `n` events stored at `now_ms`.
  void Stored(int64_t n, int64_t now_ms);
  void SetQueueLength(int64_t n);
  // Mean events stored per second over the 60 s before `now_ms`.
  double EventsPerSecond(int64_t now_ms) const;
  std::map<std::string, int64_t> Counts() const;
  int64_t QueueLength() const;
  int64_t StoredTotal() const;

 private:
  static constexpr int kWindow = 60;
  mutable std::mutex mu_;
  std::map<std::string, int64_t> counts_;
  std::array<int64_t, kWindow> per_second_{};
  std::array<int64_t, kWindow> second_of_{};  // which second each slot holds
  int64_t queue_ = 0;
  int64_t stored_ = 0;
};

}  // namespace sitehub

#endif  // SITEHUB_HUB_STATS_H_
