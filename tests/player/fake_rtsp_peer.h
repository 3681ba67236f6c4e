// FakeRtspPeer: a TCP server on 127.0.0.1 that plays a broken or silent camera for fault
// tests. It accepts connections one after the other and answers each request with what
// `answer` returns for it (nothing when empty).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

class FakeRtspPeer {
 public:
  using Answer = std::function<std::string(const std::string& request, int cseq)>;

  explicit FakeRtspPeer(Answer answer);
  ~FakeRtspPeer();

  uint16_t port() const { return port_; }
  // Requests read so far.
  int requests() const { return requests_.load(); }

 private:
  void Serve();
  void ServeConnection(int connection);

  Answer answer_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::atomic<int> requests_{0};
  std::thread thread_;
};
