// Event loop of one poll handle: its timers, the descriptors its user watches
// and its wake-up. Everything registered here runs inside
// DpClient_PollDpMessage on the polling thread, which blocks in one wait over
// the bus connection, the watched descriptors and the wake-up, until the next
// due timer. A handler never runs during a synchronous request, so a request
// made from a handler cannot re-enter the loop.
//
// Timers (kxconn::EVT_TIMER, declared in dpclient.h), watches and wake-ups may
// be set from any thread; a change that makes the loop due earlier wakes a
// poll that is waiting.
//
// A process with descriptors of its own (serial lines, sockets) registers them
// with WatchFd instead of polling them on a timer; a thread that has work for
// the polling thread calls Wake. See WatchFd for what a handler may do.
#ifndef PLATFORM_EVT_LOOP_H_
#define PLATFORM_EVT_LOOP_H_

#include <poll.h>
#include <stdint.h>

#include <mutex>
#include <vector>

#include "dpclient.h"

namespace kxconn {

// The one wake-up of the bus side: an eventfd that turns readable when
// woken, from any thread, until drained. Wake-ups given while nobody waits
// add up to one: the next wait ends at once. Used by every EVT_LOOP and by
// the bus client's driver.
class Waker {
 public:
  Waker();
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  // -1 when the eventfd could not be made (logged): nothing then wakes.
  int fd() const { return fd_; }
  void Wake();
  void Drain();

 private:
  int fd_ = -1;
};

class EVT_LOOP {
 public:
  EVT_LOOP();
  // Detaches every timer still bound to the loop; they become inert.
  ~EVT_LOOP();
  EVT_LOOP(const EVT_LOOP&) = delete;
  EVT_LOOP& operator=(const EVT_LOOP&) = delete;

  // Milliseconds until the earliest timer is due: 0 when one is due, -1 when
  // none is armed. A timer gated on a descriptor counts only while its
  // descriptor has input.
  int64_t MsUntilNextDue() const;
  // Runs the timers that are due now, each at most once, in due order; a timer
  // re-armed by a handler waits for the next call. Returns the number run.
  int RunDue();

  // Watches `fd` for `events` (POLLIN, POLLOUT): while the descriptor is
  // ready, every poll runs cb(fd, revents, user) once (level-triggered, so
  // the handler reads or writes what is ready, or unwatches). Watching an fd
  // again replaces its events and handler. False for fd < 0, no events or no
  // handler. The handler may watch, unwatch and arm timers.
  bool WatchFd(int fd, short events, EVT_TIMER_CB cb, const void* user);
  // Stops watching `fd`; a handler of `fd` not yet run in this poll does not
  // run. Call it before closing the descriptor.
  void UnwatchFd(int fd);
  // Makes a waiting poll return now (after running what is due); a wake-up
  // given while nobody waits ends the next wait at once. Any thread.
  void Wake();

  // ---- for the poller (the bus client) ----
  // Appends what the next wait watches: the wake-up, the watched descriptors
  // and the descriptors of gated timers not yet known to have input.
  void CollectWaitFds(std::vector<pollfd>* fds);
  // Takes the outcome of a wait over the descriptors from CollectWaitFds.
  // Returns true when something of this loop became ready.
  bool NoteWaitResult(const pollfd* fds, size_t count);
  // Runs the handlers of the ready watched descriptors. Returns the number run.
  int RunReady();
  // Set around a wait that ends no later than `until_ms` (0: no wait), so
  // that an earlier timer armed meanwhile from another thread wakes it.
  void SetWaitingUntil(uint64_t until_ms);

  // Monotonic milliseconds.
  static uint64_t NowMs();

 private:
  friend class EVT_TIMER;
  struct Watch {
    int fd;
    short events;
    short revents;
    EVT_TIMER_CB cb;
    const void* user;
  };

  void Attach(EVT_TIMER* timer);
  void Detach(EVT_TIMER* timer);
  void Arm(EVT_TIMER* timer, unsigned int delay_ms, unsigned int period_ms);
  void Disarm(EVT_TIMER* timer);
  void SetGate(EVT_TIMER* timer, int fd);
  bool IsArmed(const EVT_TIMER* timer) const;
  EVT_TIMER* NextDueLocked(uint64_t now, uint64_t round) const;
  static bool CountsLocked(const EVT_TIMER* timer);
  // Wakes a waiting poll whose wait would end after `due_ms`.
  void WakeIfEarlierLocked(uint64_t due_ms);
  void WriteWakeLocked();

  mutable std::mutex mu_;
  std::vector<EVT_TIMER*> timers_;  // every timer bound to this loop
  std::vector<Watch> watches_;
  uint64_t round_ = 0;
  uint64_t waiting_until_ = 0;  // 0: no poll is waiting
  Waker waker_;
  bool wake_pending_ = false;
};

}  // namespace kxconn

#endif  // PLATFORM_EVT_LOOP_H_
