#include "clock.h"

#include <errno.h>
#include <time.h>

namespace platform {

namespace {

int64_t ReadUs(clockid_t id) {
  struct timespec ts;
  clock_gettime(id, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

class RealClock : public Clock {
 public:
  int64_t MonotonicMs() override { return platform::MonotonicMs(); }
  int64_t WallMs() override { return platform::WallMs(); }
  void SleepMs(int ms) override { platform::SleepMs(ms); }
};

}  // namespace

int64_t MonotonicUs() { return ReadUs(CLOCK_MONOTONIC); }

int64_t MonotonicMs() { return ReadUs(CLOCK_MONOTONIC) / 1000; }

int64_t WallMs() { return ReadUs(CLOCK_REALTIME) / 1000; }

void SleepMs(int ms) {
  if (ms <= 0) return;
  struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

Clock& SystemClock() {
  static RealClock clock;
  return clock;
}

}  // namespace platform
