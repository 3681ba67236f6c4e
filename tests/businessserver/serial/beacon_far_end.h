// The beacon module played by a test thread on the far end of a UART pty:
// records every byte received and answers through the simulator's module
// logic, optionally only when the test releases them, or not at all.
#ifndef TESTS_BUSINESSSERVER_SERIAL_BEACON_FAR_END_H_
#define TESTS_BUSINESSSERVER_SERIAL_BEACON_FAR_END_H_

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "beacon_module.h"
#include "pty_link.h"

namespace serialtest {

class BeaconFarEnd {
 public:
  // Opens the pty linked as `link_path` and starts answering.
  bool Start(const std::string& link_path);
  ~BeaconFarEnd();

  // Everything received so far, and clears it.
  std::string TakeReceived();
  // Waits until at least `n` bytes were received (up to 3 s).
  bool WaitReceived(size_t n);
  void SetSilent(bool silent);
  // While holding, answers are kept instead of sent; releasing sends the
  // kept ones and answers at once again.
  void HoldAnswers();
  void ReleaseAnswers();
  beaconsim::BeaconModule Module();
  const simpty::PtyLink& link() const { return link_; }

 private:
  void Run();

  simpty::PtyLink link_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::string received_;
  bool holding_ = false;
  std::string held_;
  beaconsim::BeaconModule module_;
};

}  // namespace serialtest

#endif  // TESTS_BUSINESSSERVER_SERIAL_BEACON_FAR_END_H_
