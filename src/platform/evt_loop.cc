#include "evt_loop.h"

#include <algorithm>
#include <chrono>

namespace kxconn {

uint64_t EVT_LOOP::NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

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
}

void EVT_LOOP::Disarm(EVT_TIMER* timer) {
  std::lock_guard<std::mutex> lock(mu_);
  timer->armed_ = false;
}

bool EVT_LOOP::IsArmed(const EVT_TIMER* timer) const {
  std::lock_guard<std::mutex> lock(mu_);
  return timer->armed_;
}

int64_t EVT_LOOP::MsUntilNextDue() const {
  std::lock_guard<std::mutex> lock(mu_);
  uint64_t now = NowMs();
  int64_t best = -1;
  for (const EVT_TIMER* t : timers_) {
    if (!t->armed_) continue;
    int64_t wait = t->due_ms_ > now ? static_cast<int64_t>(t->due_ms_ - now) : 0;
    if (best < 0 || wait < best) best = wait;
  }
  return best;
}

EVT_TIMER* EVT_LOOP::NextDueLocked(uint64_t now, uint64_t round) const {
  EVT_TIMER* next = nullptr;
  for (EVT_TIMER* t : timers_) {
    if (!t->armed_ || t->due_ms_ > now || t->round_ == round) continue;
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

}  // namespace kxconn
