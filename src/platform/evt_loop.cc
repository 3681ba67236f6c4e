#include "evt_loop.h"

#include <errno.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "clock.h"
#include "kxlogging.h"

namespace kxconn {

uint64_t EVT_LOOP::NowMs() { return static_cast<uint64_t>(platform::MonotonicMs()); }

Waker::Waker() {
  fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd_ < 0) {
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "wake-up: eventfd failed: %s", strerror(errno));
  }
}

Waker::~Waker() {
  if (fd_ >= 0) close(fd_);
}

void Waker::Wake() {
  uint64_t one = 1;
  if (fd_ >= 0 && write(fd_, &one, sizeof one) < 0 && errno != EAGAIN) {
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "wake-up failed: %s", strerror(errno));
  }
}

void Waker::Drain() {
  uint64_t count;
  while (fd_ >= 0 && read(fd_, &count, sizeof count) > 0) {
  }
}

EVT_LOOP::EVT_LOOP() = default;

EVT_LOOP::~EVT_LOOP() {
  std::lock_guard<std::mutex> lock(mu_);
  for (EVT_TIMER* t : timers_) {
    t->loop_ = nullptr;
    t->armed_ = false;
  }
}

void EVT_LOOP::Attach(EVT_TIMER* timer) {
  std::lock_guard<std::mutex> lock(mu_);
  timers_.push_back(timer);
}

void EVT_LOOP::Detach(EVT_TIMER* timer) {
  std::lock_guard<std::mutex> lock(mu_);
  timers_.erase(std::remove(timers_.begin(), timers_.end(), timer), timers_.end());
  timer->loop_ = nullptr;
  timer->armed_ = false;
}

void EVT_LOOP::Arm(EVT_TIMER* timer, unsigned int delay_ms, unsigned int period_ms) {
  std::lock_guard<std::mutex> lock(mu_);
  timer->due_ms_ = NowMs() + delay_ms;
  timer->period_ms_ = period_ms;
  timer->armed_ = true;
  if (CountsLocked(timer)) WakeIfEarlierLocked(timer->due_ms_);
}

void EVT_LOOP::Disarm(EVT_TIMER* timer) {
  std::lock_guard<std::mutex> lock(mu_);
  timer->armed_ = false;
}

void EVT_LOOP::SetGate(EVT_TIMER* timer, int fd) {
  std::lock_guard<std::mutex> lock(mu_);
  timer->gate_fd_ = fd < 0 ? -1 : fd;
  timer->gate_ready_ = false;
  if (waiting_until_ != 0) WriteWakeLocked();  // the wait must watch the new gate
}

bool EVT_LOOP::IsArmed(const EVT_TIMER* timer) const {
  std::lock_guard<std::mutex> lock(mu_);
  return timer->armed_;
}

// An armed timer takes part in the timing unless its gate has no input.
bool EVT_LOOP::CountsLocked(const EVT_TIMER* t) {
  return t->armed_ && (t->gate_fd_ < 0 || t->gate_ready_);
}

int64_t EVT_LOOP::MsUntilNextDue() const {
  std::lock_guard<std::mutex> lock(mu_);
  uint64_t now = NowMs();
  int64_t best = -1;
  for (const EVT_TIMER* t : timers_) {
    if (!CountsLocked(t)) continue;
    int64_t wait = t->due_ms_ > now ? static_cast<int64_t>(t->due_ms_ - now) : 0;
    if (best < 0 || wait < best) best = wait;
  }
  return best;
}

EVT_TIMER* EVT_LOOP::NextDueLocked(uint64_t now, uint64_t round) const {
  EVT_TIMER* next = nullptr;
  for (EVT_TIMER* t : timers_) {
    if (!CountsLocked(t) || t->due_ms_ > now || t->round_ == round) continue;
    if (!next || t->due_ms_ < next->due_ms_) next = t;
  }
  return next;
}

int EVT_LOOP::RunDue() {
  std::unique_lock<std::mutex> lock(mu_);
  uint64_t now = NowMs();
  uint64_t round = ++round_;
  int ran = 0;
  while (EVT_TIMER* t = NextDueLocked(now, round)) {
    t->round_ = round;
    t->gate_ready_ = false;  // the next wait looks at the gate again
    if (t->period_ms_ == 0) {
      t->armed_ = false;
    } else {
      // Keep the period's phase, but skip runs missed while the loop was busy.
      t->due_ms_ += t->period_ms_;
      if (t->due_ms_ <= now) t->due_ms_ = now + t->period_ms_;
    }
    EVT_TIMER_CB cb = t->cb_;
    const void* user = t->user_;
    lock.unlock();
    cb(-1, 0, user);  // may stop, re-arm or destroy any timer
    ++ran;
    lock.lock();
  }
  return ran;
}

// ---- descriptors and wake-ups ----

bool EVT_LOOP::WatchFd(int fd, short events, EVT_TIMER_CB cb, const void* user) {
  if (fd < 0 || events == 0 || !cb) return false;
  std::lock_guard<std::mutex> lock(mu_);
  auto it =
      std::find_if(watches_.begin(), watches_.end(), [fd](const Watch& w) { return w.fd == fd; });
  if (it == watches_.end()) {
    watches_.push_back(Watch{fd, events, 0, cb, user});
  } else {
    *it = Watch{fd, events, 0, cb, user};
  }
  if (waiting_until_ != 0) WriteWakeLocked();
  return true;
}

void EVT_LOOP::UnwatchFd(int fd) {
  std::lock_guard<std::mutex> lock(mu_);
  watches_.erase(
      std::remove_if(watches_.begin(), watches_.end(), [fd](const Watch& w) { return w.fd == fd; }),
      watches_.end());
}

void EVT_LOOP::Wake() {
  std::lock_guard<std::mutex> lock(mu_);
  WriteWakeLocked();
}

void EVT_LOOP::WriteWakeLocked() {
  if (wake_pending_ || waker_.fd() < 0) return;
  waker_.Wake();
  wake_pending_ = true;
}

void EVT_LOOP::WakeIfEarlierLocked(uint64_t due_ms) {
  if (waiting_until_ != 0 && due_ms < waiting_until_) WriteWakeLocked();
}

void EVT_LOOP::SetWaitingUntil(uint64_t until_ms) {
  std::lock_guard<std::mutex> lock(mu_);
  waiting_until_ = until_ms;
}

void EVT_LOOP::CollectWaitFds(std::vector<pollfd>* fds) {
  std::lock_guard<std::mutex> lock(mu_);
  if (waker_.fd() >= 0) fds->push_back(pollfd{waker_.fd(), POLLIN, 0});
  for (const Watch& w : watches_) fds->push_back(pollfd{w.fd, w.events, 0});
  for (const EVT_TIMER* t : timers_) {
    if (t->armed_ && t->gate_fd_ >= 0 && !t->gate_ready_) {
      fds->push_back(pollfd{t->gate_fd_, POLLIN, 0});
    }
  }
}

bool EVT_LOOP::NoteWaitResult(const pollfd* fds, size_t count) {
  std::lock_guard<std::mutex> lock(mu_);
  bool ready = false;
  for (size_t i = 0; i < count; ++i) {
    const pollfd& p = fds[i];
    if (p.revents == 0) continue;
    if (p.fd == waker_.fd()) {
      waker_.Drain();
      wake_pending_ = false;
      ready = true;
      continue;
    }
    for (Watch& w : watches_) {
      if (w.fd == p.fd) {
        w.revents |= p.revents;
        ready = true;
      }
    }
    for (EVT_TIMER* t : timers_) {
      if (t->armed_ && t->gate_fd_ == p.fd) {
        t->gate_ready_ = true;
        ready = true;
      }
    }
  }
  return ready;
}

int EVT_LOOP::RunReady() {
  std::unique_lock<std::mutex> lock(mu_);
  std::vector<Watch> ready;
  for (Watch& w : watches_) {
    if (w.revents == 0) continue;
    ready.push_back(w);
    w.revents = 0;
  }
  int ran = 0;
  for (const Watch& r : ready) {
    // A handler that ran before may have unwatched or replaced this one.
    auto it = std::find_if(watches_.begin(), watches_.end(), [&r](const Watch& w) {
      return w.fd == r.fd && w.cb == r.cb && w.user == r.user;
    });
    if (it == watches_.end()) continue;
    lock.unlock();
    r.cb(r.fd, r.revents, r.user);
    ++ran;
    lock.lock();
  }
  return ran;
}

EVT_TIMER::EVT_TIMER() = default;

EVT_TIMER::~EVT_TIMER() {
  if (loop_) loop_->Detach(this);
}

bool EVT_TIMER::Init(EVT_LOOP* loop, EVT_TIMER_CB cb, const void* user) {
  if (!loop || !cb) return false;
  if (loop_) loop_->Detach(this);
  cb_ = cb;
  user_ = user;
  loop_ = loop;
  loop->Attach(this);
  return true;
}

bool EVT_TIMER::Start(unsigned int delay_ms, unsigned int period_ms) {
  if (!loop_) return false;
  loop_->Arm(this, delay_ms, period_ms);
  return true;
}

void EVT_TIMER::Stop() {
  if (loop_) loop_->Disarm(this);
}

bool EVT_TIMER::IsArmed() const { return loop_ && loop_->IsArmed(this); }

bool EVT_TIMER::SetReadGate(int fd) {
  if (!loop_) return false;
  loop_->SetGate(this, fd);
  return true;
}

}  // namespace kxconn
