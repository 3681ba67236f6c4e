#include "deadline_lists.h"

namespace webserver {

void DeadlineLists::Arm(std::chrono::steady_clock::time_point due) {
  sweep_armed_ = true;
  sweep_at_ = due;
  sweep_->expires_at(due);
  sweep_->async_wait([this](boost::system::error_code ec) {
    if (!ec) Sweep();
  });
}

// Also safe when run early or twice: it looks only at the clock and the
// heads of the lists, and always leaves the timer armed for the earliest.
void DeadlineLists::Sweep() {
  sweep_armed_ = false;
  const auto now = std::chrono::steady_clock::now();
  for (auto& list : lists_) {
    while (DeadlineEntry* e = list.front()) {
      if (e->due_ > now) break;
      const Deadline passed = e->deadline_;
      Set(e, Deadline::kNone, false);
      e->OnDeadline(passed);
    }
  }
  for (auto& list : lists_) {
    if (DeadlineEntry* e = list.front()) SweepBy(e->due_);
  }
}

}  // namespace webserver
