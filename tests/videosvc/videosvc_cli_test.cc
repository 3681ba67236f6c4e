// The simulator's answer to bad input: a message naming the fault (the line
// of a scenario file) and exit status 2, before it touches anything.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <string>
#include <vector>

#include "services.h"

namespace {

TEST(VideosvcOptions, BadInputExitsWithStatusTwo) {
  const std::string dir = testsupport::MakeTempDir("videosvc-cli");
  const std::string bad = dir + "/bad.txt";
  std::ofstream(bad) << "period 10\n0 arrive 1 AB123\n2 park 2 CD456\n";
  const std::string good = testsupport::SourcePath("conf/scenario-default.txt");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--scenario", good, "--bogus"}, "unknown option or missing value: --bogus"},
      {{"--scenario", bad}, bad + ":3: unknown step \"park\""},
      {{"--scenario", dir + "/missing.txt"}, dir + "/missing.txt: No such file or directory"},
      {{}, "give either --scenario FILE or --random SEED"},
      {{"--random", "1", "--scenario", good}, "give either --scenario FILE or --random SEED"},
      {{"--random", "1", "--speed", "fast"}, "--speed needs a number"},
      {{"--scenario", good, "extra"}, "unexpected argument \"extra\""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> argv = {testsupport::BinaryPath("sim/videosvc/videosvc")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const std::string log = dir + "/run" + std::to_string(++n) + ".log";
    testsupport::Child child;
    ASSERT_TRUE(child.Start(argv, log));
    const int status = child.Wait(10000);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(testsupport::ReadFile(log).find(c.message), std::string::npos)
        << testsupport::ReadFile(log);
  }
}

TEST(VideosvcOptions, CheckReadsTheScenarioOnly) {
  const std::string dir = testsupport::MakeTempDir("videosvc-check");
  testsupport::Child child;
  ASSERT_TRUE(child.Start({testsupport::BinaryPath("sim/videosvc/videosvc"), "--scenario",
                           testsupport::SourcePath("conf/scenario-default.txt"), "--check"},
                          dir + "/check.log"));
  const int status = child.Wait(10000);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(testsupport::ReadFile(dir + "/check.log"), "14 steps, 48 s, looping\n");
}

}  // namespace
