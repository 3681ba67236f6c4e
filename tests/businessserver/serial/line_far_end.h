// The far end of the RS-485 line played by a test thread: collects every
// byte the camera writes and writes bytes towards the camera.
#ifndef TESTS_BUSINESSSERVER_SERIAL_LINE_FAR_END_H_
#define TESTS_BUSINESSSERVER_SERIAL_LINE_FAR_END_H_

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "pty_link.h"

namespace serialtest {

class LineFarEnd {
 public:
  bool Start(const std::string& link_path);
  ~LineFarEnd();

  // Waits until the collected bytes contain `bytes` (up to timeout_ms);
  // true when they do. Everything up to and including them is consumed.
  bool WaitFor(const std::string& bytes, int timeout_ms = 5000);
  // Waits for at least `n` bytes and takes all collected bytes.
  std::string Take(size_t n, int timeout_ms = 5000);
  std::string TakeAll();
  bool Write(const std::string& bytes) { return link_.WriteAll(bytes.data(), bytes.size()); }
  const simpty::PtyLink& link() const { return link_; }

 private:
  void Run();

  simpty::PtyLink link_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::string received_;
};

}  // namespace serialtest

#endif  // TESTS_BUSINESSSERVER_SERIAL_LINE_FAR_END_H_
