#include "reply_routes.h"

namespace dpclient {

ReplyRoutes::ReplyRoutes(size_t capacity, uint64_t max_age_ms)
    : capacity_(capacity > 0 ? capacity : 1), max_age_ms_(max_age_ms) {}

uint32_t ReplyRoutes::Add(ReplyRoute route, uint64_t now_ms) {
  Expire(now_ms);
  while (routes_.size() >= capacity_ && !order_.empty()) {
    routes_.erase(order_.front().first);
    order_.pop_front();
  }
  uint32_t id = NextId();
  routes_.emplace(id, std::move(route));
  order_.emplace_back(id, now_ms);
  return id;
}

bool ReplyRoutes::Take(uint32_t id, ReplyRoute* route) {
  auto it = routes_.find(id);
  if (it == routes_.end()) return false;
  *route = std::move(it->second);
  routes_.erase(it);
  return true;
}

// Entries of answered routes stay in order_ until they reach the front.
void ReplyRoutes::Expire(uint64_t now_ms) {
  while (!order_.empty()) {
    auto& [id, added] = order_.front();
    bool answered = routes_.count(id) == 0;
    bool old = now_ms >= added && now_ms - added > max_age_ms_;
    if (!answered && !old) break;
    if (!answered) routes_.erase(id);
    order_.pop_front();
  }
}

uint32_t ReplyRoutes::NextId() {
  for (;;) {
    uint32_t id = next_id_++;
    if (id != 0 && routes_.count(id) == 0) return id;
  }
}

}  // namespace dpclient
