// Where to send the reply to a received request. Responders only see a local
// 32-bit request id; the route behind it is the requester's response topic and
// its correlation data (absent for requesters that send none).
#ifndef PLATFORM_REPLY_ROUTES_H_
#define PLATFORM_REPLY_ROUTES_H_

#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <string>
#include <unordered_map>
#include <utility>

namespace dpclient {

struct ReplyRoute {
  std::string topic;
  bool has_correlation = false;
  std::string correlation;
};

// Not thread-safe: the owner locks.
class ReplyRoutes {
 public:
  // Keeps at most `capacity` routes; a route older than `max_age_ms` is
  // dropped (its requester stopped waiting long ago).
  ReplyRoutes(size_t capacity, uint64_t max_age_ms);

  // Stores `route` and returns its id, never 0 and never one still in use.
  uint32_t Add(ReplyRoute route, uint64_t now_ms);
  // Removes and returns the route of `id`: a request is answered once.
  bool Take(uint32_t id, ReplyRoute* route);
  size_t size() const { return routes_.size(); }

 private:
  void Expire(uint64_t now_ms);
  uint32_t NextId();

  size_t capacity_;
  uint64_t max_age_ms_;
  uint32_t next_id_ = 1;
  std::unordered_map<uint32_t, ReplyRoute> routes_;
  std::deque<std::pair<uint32_t, uint64_t>> order_;  // (id, time added), oldest first
};

}  // namespace dpclient

#endif  // PLATFORM_REPLY_ROUTES_H_
