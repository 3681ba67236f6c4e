#include "watchdog.h"

#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "services.h"

namespace {

TEST(Watchdog, RegistrationFailsOnBadArgumentsOrUnwritableDir) {
  setenv("PARKCAM_WATCHDOG_DIR", "/proc/no-such-dir/x", 1);
  EXPECT_EQ(RegisterWatchDogKey("bus", 3, 20), 0);
  std::string dir = testsupport::MakeTempDir("wd");
  setenv("PARKCAM_WATCHDOG_DIR", dir.c_str(), 1);
  EXPECT_EQ(RegisterWatchDogKey("../evil", 3, 20), 0);  // a name never leaves the directory
  EXPECT_EQ(RegisterWatchDogKey("", 3, 20), 0);
  EXPECT_EQ(RegisterWatchDogKey("bus", 0, 20), 0);
  EXPECT_EQ(FeedDog(0), -1);
  EXPECT_EQ(FeedDog(9999), -1);
}

// The monitor reports a key that stops being fed, and its recovery.
TEST(Watchdog, MonitorReportsAStarvedKeyAndItsRecovery) {
  std::string dir = testsupport::MakeTempDir("wd");
  setenv("PARKCAM_WATCHDOG_DIR", dir.c_str(), 1);
  int key = RegisterWatchDogKey("web", 1, 1);
  ASSERT_GT(key, 0);
  ASSERT_EQ(FeedDog(key), 0);
  // Age the feed record by hand instead of waiting.
  struct timespec old[2] = {{time(nullptr) - 30, 0}, {time(nullptr) - 30, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir + "/web").c_str(), old, 0), 0);

  std::string log = dir + "/monitor.log";
  testsupport::Child monitor;
  ASSERT_TRUE(monitor.Start({testsupport::BinaryPath("src/platform/watchdog"), "-d", dir, "-i",
                             "20"}, log));
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return testsupport::ReadFile(log).find("\"web\" not fed") != std::string::npos; },
      5000));
  ASSERT_EQ(FeedDog(key), 0);
  EXPECT_TRUE(testsupport::WaitFor(
      [&] { return testsupport::ReadFile(log).find("\"web\" fed again") != std::string::npos; },
      5000));
}

}  // namespace
