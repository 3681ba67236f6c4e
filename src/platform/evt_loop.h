// Timer loop of one poll handle. Timers (kxconn::EVT_TIMER, declared in
// dpclient.h) are armed from any thread and run inside DpClient_PollDpMessage
// on the polling thread; a timer handler never runs during a synchronous
// request, so a request made from a handler cannot re-enter timers.
#ifndef PLATFORM_EVT_LOOP_H_
#define PLATFORM_EVT_LOOP_H_

#include <stdint.h>

#include <mutex>
#include <vector>

#include "dpclient.h"

namespace kxconn {

class EVT_LOOP {
 public:
  EVT_LOOP() = default;
  // Detaches every timer still bound to the loop; they become inert.
  ~EVT_LOOP();
  EVT_LOOP(const EVT_LOOP&) = delete;
  EVT_LOOP& operator=(const EVT_LOOP&) = delete;

  // Milliseconds until the earliest armed timer is due: 0 when one is due,
  // -1 when none is armed.
  int64_t MsUntilNextDue() const;
  // Runs the timers that are due now, each at most once, in due order; a timer
  // re-armed by a handler waits for the next call. Returns the number run.
  int RunDue();

  // Monotonic milliseconds.
  static uint64_t NowMs();

 private:
  friend class EVT_TIMER;
  void Attach(EVT_TIMER* timer);
  void Detach(EVT_TIMER* timer);
  void Arm(EVT_TIMER* timer, unsigned int delay_ms, unsigned int period_ms);
  void Disarm(EVT_TIMER* timer);
  bool IsArmed(const EVT_TIMER* timer) const;
  EVT_TIMER* NextDueLocked(uint64_t now, uint64_t round) const;

  mutable std::mutex mu_;
  std::vector<EVT_TIMER*> timers_;  // every timer bound to this loop
  uint64_t round_ = 0;
};

}  // namespace kxconn

#endif  // PLATFORM_EVT_LOOP_H_
