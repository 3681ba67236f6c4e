// The process clock: sleeps that outlast interrupting signals, and the two
// clocks' units.
#include "clock.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <thread>

namespace {

std::atomic<int> g_signals{0};

void CountSignal(int) { g_signals.fetch_add(1); }

// A sleep cut short by EINTR would end at the first signal; this one goes on
// with the time left, so it lasts its whole duration.
TEST(PlatformClock, SleepLastsItsDurationThroughSignals) {
  struct sigaction sa = {};
  struct sigaction old = {};
  sa.sa_handler = CountSignal;  // no SA_RESTART: nanosleep sees EINTR
  ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
  g_signals = 0;
  const pthread_t sleeper = pthread_self();
  std::atomic<bool> sleeping{true};
  std::thread interrupter([&] {
    while (sleeping) {
      pthread_kill(sleeper, SIGUSR1);
      struct timespec pause = {0, 5 * 1000000L};
      nanosleep(&pause, nullptr);
    }
  });
  const int64_t start = platform::MonotonicMs();
  platform::SleepMs(150);
  const int64_t slept = platform::MonotonicMs() - start;
  sleeping = false;
  interrupter.join();
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_GE(g_signals.load(), 2);  // the sleep was interrupted
  EXPECT_GE(slept, 150);
}

TEST(PlatformClock, MonotonicUnitsAgreeAndWallIsUnixTime) {
  const int64_t us = platform::MonotonicUs();
  const int64_t ms = platform::MonotonicMs();
  EXPECT_GE(ms, us / 1000);
  EXPECT_GE(platform::MonotonicUs(), us);
  EXPECT_NEAR(static_cast<double>(platform::WallMs() / 1000), static_cast<double>(time(nullptr)),
              1.0);
}

TEST(PlatformClock, NoSleepForZeroOrNegative) {
  for (int ms : {0, -1, -1000}) {
    SCOPED_TRACE(ms);
    platform::SleepMs(ms);  // returns at once; a negative time would fail nanosleep
    platform::SystemClock().SleepMs(ms);
  }
}

}  // namespace
