#include "report_limiter.h"

namespace businessserver {

void ReportLimiter::Roll(int64_t now_ms, int64_t* window_ms, int* count) {
  if (now_ms - *window_ms >= 1000 || now_ms < *window_ms) {
    *window_ms = now_ms;
    *count = 0;
  }
}

void ReportLimiter::MakeRoom(int64_t now_ms) {
  for (auto it = senders_.begin(); it != senders_.end();) {
    if (now_ms - it->second.window_ms >= 1000) {
      it = senders_.erase(it);
    } else {
      ++it;
    }
  }
}

// Repeats count against the rate too: comparing costs little, but a flood of
// copies must not keep a sender's slot busy for free.
ReportLimiter::Verdict ReportLimiter::Admit(uint32_t sender, std::string_view text,
                                            int64_t now_ms) {
  Roll(now_ms, &total_window_ms_, &total_count_);
  auto it = senders_.find(sender);
  if (it == senders_.end()) {
    if (senders_.size() >= kMaxSenders) MakeRoom(now_ms);
    if (senders_.size() >= kMaxSenders || total_count_ >= kTotalPerSecond) {
      ++dropped_;
      return Verdict::kDropped;
    }
    it = senders_.emplace(sender, Sender{now_ms, 0, std::string()}).first;
  }
  Sender& s = it->second;
  Roll(now_ms, &s.window_ms, &s.count);
  if (s.count >= kPerSenderPerSecond || total_count_ >= kTotalPerSecond) {
    ++dropped_;
    return Verdict::kDropped;
  }
  ++s.count;
  ++total_count_;
  if (!s.last.empty() && s.last == text) return Verdict::kRepeat;
  s.last.assign(text.data(), text.size());
  return Verdict::kProcess;
}

void ReportLimiter::Forget(uint32_t sender) {
  auto it = senders_.find(sender);
  if (it != senders_.end()) it->second.last.clear();
}

}  // namespace businessserver
