#include "hub_stats.h"

namespace sitehub {

void HubStats::Count(const std::string& reason, int64_t n) {
  std::lock_guard<std::mutex> lock(mu_);
  counts_[reason] += n;
}

void HubStats::Stored(int64_t n, int64_t now_ms) {
  std::lock_guard<std::mutex> lock(mu_);
  int64_t sec = now_ms / 1000;
  size_t slot = static_cast<size_t>(sec % kWindow);
  if (second_of_[slot] != sec) {
    second_of_[slot] = sec;
    per_second_[slot] = 0;
  }
  per_second_[slot] += n;
  stored_ += n;
}

void HubStats::SetQueueLength(int64_t n) {
  std::lock_guard<std::mutex> lock(mu_);
  queue_ = n;
}

double HubStats::EventsPerSecond(int64_t now_ms) const {
  std::lock_guard<std::mutex> lock(mu_);
  int64_t sec = now_ms / 1000, sum = 0;
  for (int i = 0; i < kWindow; ++i)
    if (second_of_[i] > sec - kWindow && second_of_[i] <= sec) sum += per_second_[i];
  return static_cast<double>(sum) / kWindow;
}

std::map<std::string, int64_t> HubStats::Counts() const {
  std::lock_guard<std::mutex> lock(mu_);
  return counts_;
}

int64_t HubStats::QueueLength() const {
  std::lock_guard<std::mutex> lock(mu_);
  return queue_;
}

int64_t HubStats::StoredTotal() const {
  std::lock_guard<std::mutex> lock(mu_);
  return stored_;
}

}  // namespace sitehub
