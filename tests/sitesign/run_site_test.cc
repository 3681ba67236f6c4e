// The whole site as scripts/run-site.sh brings it up, with one camera
// without a scenario: a result put on the camera's bus reaches the sign's
// line as the zone's new free count (camera bus -> sitelink -> site broker ->
// sitehub -> zone count -> sitesign -> guidance screen), sitehub's HTTP
// interface answers, and a stop leaves no process and no namespace behind.
// Runs in private user, network and mount namespaces
// (tests/multicam/in-private-netns.sh).
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "services.h"

namespace {

using testsupport::Child;

constexpr int kUpMs = 240000;
constexpr int kWaitMs = 60000;

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

int Shell(const std::string& cmd) {
  const int status = system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Contains(const std::string& file, const std::string& text) {
  return testsupport::ReadFile(file).find(text) != std::string::npos;
}

// Processes whose command line names `dir`.
int ProcessesUnder(const std::string& dir) {
  int n = 0;
  DIR* proc = opendir("/proc");
  for (struct dirent* e; proc != nullptr && (e = readdir(proc)) != nullptr;) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::string cmd = testsupport::ReadFile(std::string("/proc/") + e->d_name + "/cmdline");
    for (char& c : cmd) c = c == '\0' ? ' ' : c;
    if (cmd.find(dir) != std::string::npos) ++n;
  }
  if (proc != nullptr) closedir(proc);
  return n;
}

TEST(RunSiteTest, AResultOnACameraReachesTheSignAndAStopLeavesNothing) {
  const std::string run = testsupport::MakeTempDir("run-site");
  Child site;
  ASSERT_TRUE(site.Start({testsupport::SourcePath("scripts/run-site.sh"), "1"}, run + "/out.log",
                         {"SITE_NO_BUILD=1", "SITE_RUN_DIR=" + run + "/site",
                          "PARKCAM_BUILD_DIR=" + testsupport::BinaryPath(""),
                          "MULTICAM_SCENARIO=none", "SITE_PREFIX=rs-"}));
  ASSERT_TRUE(testsupport::WaitFor([&] { return Contains(run + "/out.log", "site up:"); }, kUpMs))
      << testsupport::ReadFile(run + "/out.log");
  const std::string sign_log = run + "/site/guidescreen.log";
  const std::string dpctl = "nsenter --net=/run/netns/rs-cam1 " +
                            Quoted(testsupport::BinaryPath("src/platform/dpctl")) +
                            " result --enable 1 --ischange 1 --space ";
  // All three spaces free, then space 2 occupied: the zone shows 2 free.
  for (int s = 1; s <= 3; ++s) {
    ASSERT_EQ(Shell(dpctl + std::to_string(s) + " --status 0 >/dev/null"), 0);
  }
  EXPECT_TRUE(
      testsupport::WaitFor([&] { return Contains(sign_log, "YB display 1: 3 free"); }, kWaitMs))
      << testsupport::ReadFile(sign_log);
  ASSERT_EQ(Shell(dpctl + "2 --status 1 --plate B12345 >/dev/null"), 0);
  EXPECT_TRUE(
      testsupport::WaitFor([&] { return Contains(sign_log, "YB display 1: 2 free"); }, kWaitMs))
      << testsupport::ReadFile(sign_log);
  // The plate is found through sitehub's HTTP interface, with the operator's
  // login that run-site.sh made; without it the interface refuses.
  EXPECT_NE(Shell("curl -sf 'http://127.0.0.1:8090/api/find?plate=B12345' >/dev/null"), 0);
  const std::string jar = run + "/cookies";
  ASSERT_EQ(Shell("pw=$(cat " + Quoted(run + "/site/operator-password") +
                  ") && curl -sf -c " + Quoted(jar) +
                  " -H 'Content-Type: application/json' -d \"{\\\"user\\\":\\\"admin\\\","
                  "\\\"password\\\":\\\"$pw\\\"}\" http://127.0.0.1:8090/login >/dev/null"),
            0);
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        return Shell("curl -sf -b " + Quoted(jar) +
                     " 'http://127.0.0.1:8090/api/find?plate=B12345' >" + run + "/find.json") ==
                   0 &&
               Contains(run + "/find.json", "SIM0000001");
      },
      kWaitMs))
      << testsupport::ReadFile(run + "/find.json");

  // Ctrl-C, and time for the script to stop everything.
  kill(site.pid(), SIGINT);
  EXPECT_NE(site.Wait(kUpMs), -1);
  EXPECT_TRUE(Contains(run + "/out.log", "run-site: stopped"));
  EXPECT_EQ(ProcessesUnder(run), 0);
  EXPECT_NE(Shell("ip netns list | grep -q rs-"), 0);
  EXPECT_NE(Shell("ip link show rs-site >/dev/null 2>&1"), 0);
  std::error_code ignored;
  if (!HasFailure()) std::filesystem::remove_all(run, ignored);
}

}  // namespace
