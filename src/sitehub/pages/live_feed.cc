#include "live_feed.h"

#include <chrono>

namespace sitehub {

void LiveFeed::Update(const std::string& zone, const std::string& json) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    zones_[zone] = {++version_, json};
  }
  cv_.notify_all();
}

std::map<std::string, std::string> LiveFeed::Wait(uint64_t* version, int64_t wait_ms) {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait_for(lock, std::chrono::milliseconds(wait_ms),
               [&] { return closed_ || version_ > *version; });
  std::map<std::string, std::string> out;
  if (closed_) return out;
  for (const auto& z : zones_)
    if (z.second.version > *version) out[z.first] = z.second.json;
  *version = version_;
  return out;
}

void LiveFeed::Close() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

}  // namespace sitehub
