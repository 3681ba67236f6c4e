#include "rate_limiter.h"

#include <algorithm>

namespace sitehub {

bool RateLimiter::Allow(const std::string& addr, int64_t now_ms) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = buckets_.find(addr);
  if (it == buckets_.end()) {
    // A full table forgets the buckets that refilled; still full, all of them.
    if (buckets_.size() >= kMaxAddresses) {
      for (auto b = buckets_.begin(); b != buckets_.end();)
        b = now_ms - b->second.last_ms >= burst_ * period_ms_ ? buckets_.erase(b) : std::next(b);
      if (buckets_.size() >= kMaxAddresses) buckets_.clear();
    }
    it = buckets_.emplace(addr, Bucket{burst_, now_ms}).first;
  }
  Bucket& b = it->second;
  int64_t earned = (now_ms - b.last_ms) / period_ms_;
  if (earned > 0) {
    b.tokens = std::min<int64_t>(burst_, b.tokens + earned);
    b.last_ms += earned * period_ms_;
  }
  if (b.tokens >= burst_) b.last_ms = now_ms;
  if (b.tokens <= 0) return false;
  --b.tokens;
  return true;
}

}  // namespace sitehub
