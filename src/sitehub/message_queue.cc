#include "message_queue.h"

#include <chrono>

namespace sitehub {

bool MessageQueue::Push(InMessage m) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (q_.size() >= bound_ || bytes_ + m.payload.size() > max_bytes_) return false;
    bytes_ += m.payload.size();
    q_.push_back(std::move(m));
  }
  cv_.notify_one();
  return true;
}

std::vector<InMessage> MessageQueue::Take(size_t max, int wait_ms) {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait_for(lock, std::chrono::milliseconds(wait_ms), [this] { return !q_.empty(); });
  std::vector<InMessage> out;
  while (!q_.empty() && out.size() < max) {
    bytes_ -= q_.front().payload.size();
    out.push_back(std::move(q_.front()));
    q_.pop_front();
  }
  return out;
}

size_t MessageQueue::Size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return q_.size();
}

void MessageQueue::Wake() { cv_.notify_all(); }

}  // namespace sitehub
