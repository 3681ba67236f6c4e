#include "alg_proc_watch_dog.h"

#include <time.h>

#include "kxlogging.h"
#include "watchdog.h"

bool AlgProcWatchDog::Due(unsigned second, unsigned period) {
  if (second < last_feed_second_) last_feed_second_ = 0;  // the minute rolled over
  if (second - last_feed_second_ < period) return false;
  last_feed_second_ = second;
  return true;
}

void AlgProcWatchDog::Check(unsigned period) {
  tzset();
  const time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  clock_ =
      Clock{{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0}};
  if (!Due(static_cast<unsigned>(tm.tm_sec), period)) return;
  FeedDog(key_);
  KxLog(KX_LOG_INFO, 0, __FILE__, __LINE__, "feed dog ...");
}
