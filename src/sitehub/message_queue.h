// The messages received from the broker waiting for the ingest thread:
// pushed by the MQTT thread, taken in groups by the writer. Bounded: a push
// beyond the bound is refused (the camera sends again what is not acknowledged).
#ifndef SITEHUB_MESSAGE_QUEUE_H_
#define SITEHUB_MESSAGE_QUEUE_H_

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace sitehub {

struct InMessage {
  std::string topic;
  std::string payload;
};

class MessageQueue {
 public:
  explicit MessageQueue(size_t bound) : bound_(bound) {}
  // False when the queue is full (the message is dropped).
  bool Push(InMessage m);
  // Waits up to `wait_ms` for a message, then takes at most `max` of them.
  std::vector<InMessage> Take(size_t max, int wait_ms);
  size_t Size() const;
  // Wakes a waiting Take.
  void Wake();

 private:
  size_t bound_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<InMessage> q_;
};

}  // namespace sitehub

#endif  // SITEHUB_MESSAGE_QUEUE_H_
