// The messages received from the broker waiting for the ingest thread:
// pushed by the MQTT thread, taken in groups by the writer. Bounded in
// messages and in bytes: a push beyond either is refused (the camera sends
// again what is not acknowledged).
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
  MessageQueue(size_t bound, size_t max_bytes) : bound_(bound), max_bytes_(max_bytes) {}
  // False when the queue is full (the message is dropped).
  bool Push(InMessage m);
  // Waits up to `wait_ms` for a message, then takes at most `max` of them.
  std::vector<InMessage> Take(size_t max, int wait_ms);
  size_t Size() const;
  // Wakes a waiting Take.
  void Wake();

 private:
  size_t bound_;
  size_t max_bytes_;
  size_t bytes_ = 0;  // of the payloads queued
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<InMessage> q_;
};

}  // namespace sitehub

#endif  // SITEHUB_MESSAGE_QUEUE_H_
