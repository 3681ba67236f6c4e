// Watchdog client. A process registers a key and feeds it from its loop; the
// `watchdog` program reports a key that stops being fed.
//
// Feeds are recorded as files under $PARKCAM_WATCHDOG_DIR (default
// /tmp/parkcam-watchdog): one file per key whose modification time is the last
// feed and whose content is "<name> <pid> <arg1> <arg2>".
#ifndef PLATFORM_WATCHDOG_H_
#define PLATFORM_WATCHDOG_H_

// Registers `name`. `interval_s` and `limit_s` tell the monitor how often the
// process feeds and after how many seconds without a feed it is considered
// stuck. Returns a key > 0, or 0 when registration fails.
int RegisterWatchDogKey(const char* name, int interval_s, int limit_s);
// Records a feed. Returns 0, or -1 for an unknown key or a failed write.
int FeedDog(int key);

#endif  // PLATFORM_WATCHDOG_H_
