// The main loop's watchdog check. The feed reference is the seconds-of-minute
// value of the last feed and restarts at 0 each minute, so feeds come every
// `period` seconds within a minute and fall on multiples of the period after
// the first minute boundary (up to twice the period across a boundary).
#ifndef PLATESCAN_ALG_PROC_WATCH_DOG_H_
#define PLATESCAN_ALG_PROC_WATCH_DOG_H_

#include <stdint.h>

class AlgProcWatchDog {
 public:
  // Local time of the last check: year, month (1-12), day, hour, minute,
  // second, and a field always 0.
  struct Clock {
    int32_t fields[7];
  };

  explicit AlgProcWatchDog(int key) : key_(key) {}

  // Reads the local time and feeds the key (FeedDog, logged) when due.
  void Check(unsigned period);
  // The decision alone, for the seconds value `second`: true (and the reference
  // moved to `second`) when a feed is due.
  bool Due(unsigned second, unsigned period);

  const Clock& clock() const { return clock_; }

 private:
  int key_;
  Clock clock_ = {};
  uint32_t last_feed_second_ = 0;
};

#endif  // PLATESCAN_ALG_PROC_WATCH_DOG_H_
