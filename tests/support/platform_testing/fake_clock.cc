#include "fake_clock.h"

namespace platform_testing {

void FakeClock::SleepMs(int ms) {
  sleeps_.push_back(ms);
  if (ms > 0) Advance(ms);
}

void FakeClock::Advance(int64_t ms) {
  monotonic_ms_ += ms;
  wall_ms_ += ms;
}

}  // namespace platform_testing
