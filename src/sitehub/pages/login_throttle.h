// Back-off of failed logins per client address: the answer to the n-th
// failure in a row is held kBaseDelayMs * 2^(n-1), at most kMaxDelayMs; a
// client that stays away kForgetMs starts again. Thread-safe.
#ifndef SITEHUB_PAGES_LOGIN_THROTTLE_H_
#define SITEHUB_PAGES_LOGIN_THROTTLE_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace sitehub {

class LoginThrottle {
 public:
  static constexpr int64_t kBaseDelayMs = 1000;
  static constexpr int64_t kMaxDelayMs = 30000;
  static constexpr int64_t kForgetMs = 15 * 60 * 1000;
  static constexpr size_t kMaxAddresses = 4096;

  // Counts a failure of `addr` at `now_ms`; how long to hold its answer.
  int64_t Failed(const std::string& addr, int64_t now_ms);
  // A login of `addr` succeeded: its count starts again.
  void Succeeded(const std::string& addr);

 private:
  struct Entry {
    int failures = 0;
    int64_t last_ms = 0;
  };
  void Prune(int64_t now_ms);
  std::mutex mu_;
  std::map<std::string, Entry> by_addr_;
};

}  // namespace sitehub

#endif  // SITEHUB_PAGES_LOGIN_THROTTLE_H_
