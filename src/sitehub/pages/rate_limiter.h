// Requests per client address as a token bucket: `burst` at once, then one
// every `period_ms`. Thread-safe; the table of addresses is bounded.
#ifndef SITEHUB_PAGES_RATE_LIMITER_H_
#define SITEHUB_PAGES_RATE_LIMITER_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace sitehub {

class RateLimiter {
 public:
  static constexpr size_t kMaxAddresses = 4096;

  RateLimiter(int burst, int64_t period_ms) : burst_(burst), period_ms_(period_ms) {}
  // True (and one token taken) when `addr` may make a request at `now_ms`.
  bool Allow(const std::string& addr, int64_t now_ms);

 private:
  struct Bucket {
    int64_t tokens = 0;
    int64_t last_ms = 0;
  };
  const int burst_;
  const int64_t period_ms_;
  std::mutex mu_;
  std::map<std::string, Bucket> buckets_;
};

}  // namespace sitehub

#endif  // SITEHUB_PAGES_RATE_LIMITER_H_
