// Time of the process: one monotonic clock for deadlines and intervals, one
// wall clock for time stamps, and sleeps that last their whole duration even
// when a signal interrupts them.
//
// Code whose behaviour depends on time takes a Clock so that a test can hand
// in a fake one (platform_testing's FakeClock); the free functions are the
// real clock for code that only measures or paces.
#ifndef PLATFORM_CLOCK_H_
#define PLATFORM_CLOCK_H_

#include <stdint.h>

namespace platform {

// Milliseconds and microseconds of CLOCK_MONOTONIC (an arbitrary origin; never
// goes back, unaffected by setting the date).
int64_t MonotonicMs();
int64_t MonotonicUs();
// Milliseconds since 1970-01-01 UTC (CLOCK_REALTIME: may jump).
int64_t WallMs();
// Sleeps `ms` milliseconds (nothing for 0 or less); an interrupting signal
// resumes the sleep with the time left, so the whole duration passes.
void SleepMs(int ms);

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t MonotonicMs() = 0;
  virtual int64_t WallMs() = 0;
  virtual void SleepMs(int ms) = 0;
};

// The process's real clock (the free functions above); lives for the whole
// process.
Clock& SystemClock();

}  // namespace platform

#endif  // PLATFORM_CLOCK_H_
