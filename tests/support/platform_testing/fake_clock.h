// A clock that moves only when told: SleepMs advances it instead of waiting,
// so code paced by sleeps runs at once and its waits can be checked.
#ifndef TESTS_SUPPORT_PLATFORM_TESTING_FAKE_CLOCK_H_
#define TESTS_SUPPORT_PLATFORM_TESTING_FAKE_CLOCK_H_

#include <stdint.h>

#include <vector>

#include "clock.h"

namespace platform_testing {

class FakeClock : public platform::Clock {
 public:
  explicit FakeClock(int64_t monotonic_ms = 0, int64_t wall_ms = 0)
      : monotonic_ms_(monotonic_ms), wall_ms_(wall_ms) {}

  int64_t MonotonicMs() override { return monotonic_ms_; }
  int64_t WallMs() override { return wall_ms_; }
  // Records `ms` and advances both clocks by it (by nothing when not positive).
  void SleepMs(int ms) override;

  // Moves both clocks forward by `ms`.
  void Advance(int64_t ms);
  void SetWallMs(int64_t ms) { wall_ms_ = ms; }
  const std::vector<int>& sleeps() const { return sleeps_; }

 private:
  int64_t monotonic_ms_;
  int64_t wall_ms_;
  std::vector<int> sleeps_;
};

}  // namespace platform_testing

#endif  // TESTS_SUPPORT_PLATFORM_TESTING_FAKE_CLOCK_H_
