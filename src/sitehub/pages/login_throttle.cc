#include "login_throttle.h"

#include <algorithm>

namespace sitehub {

int64_t LoginThrottle::Failed(const std::string& addr, int64_t now_ms) {
  std::lock_guard<std::mutex> lock(mu_);
  if (by_addr_.size() >= kMaxAddresses) Prune(now_ms);
  Entry& e = by_addr_[addr];
  if (now_ms - e.last_ms > kForgetMs) e.failures = 0;
  e.failures = std::min(e.failures + 1, 16);
  e.last_ms = now_ms;
  return std::min(kMaxDelayMs, kBaseDelayMs << (e.failures - 1));
}

void LoginThrottle::Succeeded(const std::string& addr) {
  std::lock_guard<std::mutex> lock(mu_);
  by_addr_.erase(addr);
}

void LoginThrottle::Prune(int64_t now_ms) {
  for (auto it = by_addr_.begin(); it != by_addr_.end();)
    it = now_ms - it->second.last_ms > kForgetMs ? by_addr_.erase(it) : std::next(it);
  // Still full: the table forgets everyone rather than grow without bound.
  if (by_addr_.size() >= kMaxAddresses) by_addr_.clear();
}

}  // namespace sitehub
