// Admission of network-push reports, per sender: a report flood must not take
// the thread that also serves results, the LED and RS-485. Each sender gets at
// most kPerSenderPerSecond reports processed per second and all senders
// together kTotalPerSecond; the rest are dropped and counted. A report equal
// to the last one processed from its sender changes nothing and is only
// marked as a repeat (its sender is still alive).
#ifndef BUSINESSSERVER_SERVER_REPORT_LIMITER_H_
#define BUSINESSSERVER_SERVER_REPORT_LIMITER_H_

#include <stdint.h>

#include <string>
#include <string_view>
#include <unordered_map>

namespace businessserver {

class ReportLimiter {
 public:
  static constexpr int kPerSenderPerSecond = 5;
  static constexpr int kTotalPerSecond = 50;
  // Senders remembered; beyond, those idle for a second are forgotten.
  static constexpr size_t kMaxSenders = 256;

  enum class Verdict { kProcess, kRepeat, kDropped };

  // `text` is the report as received; `now_ms` a monotonic time.
  Verdict Admit(uint32_t sender, std::string_view text, int64_t now_ms);
  // The report last admitted for `sender` was not applied: its next copy is
  // processed again.
  void Forget(uint32_t sender);
  // Reports dropped since the start.
  uint64_t dropped() const { return dropped_; }

 private:
  struct Sender {
    int64_t window_ms = 0;  // start of the current one-second window
    int count = 0;          // reports admitted in the window (repeats too)
    std::string last;       // last processed report
  };
  // Starts a new window when the current one is over.
  static void Roll(int64_t now_ms, int64_t* window_ms, int* count);
  void MakeRoom(int64_t now_ms);

  std::unordered_map<uint32_t, Sender> senders_;
  int64_t total_window_ms_ = 0;
  int total_count_ = 0;
  uint64_t dropped_ = 0;
};

}  // namespace businessserver

#endif  // BUSINESSSERVER_SERVER_REPORT_LIMITER_H_
