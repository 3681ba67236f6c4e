// The newest count of every zone as sitehub publishes them, for the pages'
// live stream: writers Update(), each stream waits for a newer version.
// Thread-safe.
#ifndef SITEHUB_PAGES_LIVE_FEED_H_
#define SITEHUB_PAGES_LIVE_FEED_H_

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace sitehub {

class LiveFeed {
 public:
  // Records `json` (a zone count message) as the newest of `zone`.
  void Update(const std::string& zone, const std::string& json);
  // Waits up to `wait_ms` for a version above `*version`; the zones changed
  // since then (zone -> json) and *version moved to the newest. Empty after
  // the wait without a change, or once Close() was called.
  std::map<std::string, std::string> Wait(uint64_t* version, int64_t wait_ms);
  // Wakes every waiter for good (at shutdown).
  void Close();

 private:
  struct Entry {
    uint64_t version = 0;
    std::string json;
  };
  std::mutex mu_;
  std::condition_variable cv_;
  uint64_t version_ = 0;
  bool closed_ = false;
  std::map<std::string, Entry> zones_;
};

}  // namespace sitehub

#endif  // SITEHUB_PAGES_LIVE_FEED_H_
