// The configuration pages in a real browser (Debian's chromium driven by
// playwright-core, browser/config_pages.js) against the whole simulated
// camera: broker, store, system service, spotcore with the LED memory file,
// the guidance-screen and beacon simulators on their ptys, the video-service
// simulator with platescan beside it (one scenario step per line written to
// a FIFO), and webportal. Each test runs one case of the script, which
// checks the effect where the camera shows it. The run directory stays when a
// case fails (with screenshots of its pages) and after the screenshot case,
// whose screenshots of every page in both languages are the point.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "webportal_stack.h"

namespace {

// Covers the LED's pin-mux and GPIO blocks and the frame buffer at 0x84000000
// (sparse).
constexpr off_t kMemSize = 0x84400000;

// The cars of the screenshots: they park one step at a time.
constexpr char kScenario[] =
    "period 0\n"
    "1 arrive 1 京A12345\n"
    "2 arrive 2 粤B6789学\n";

class ConfigPages : public ::testing::Test {
 protected:
  // Brings the camera up; `web_env` goes to webportal.
  void StartCamera(const std::vector<std::string>& web_env = {}) {
    ASSERT_TRUE(stack_.StartServices({}));
    store_ = std::make_unique<testsupport::Store>(stack_.dir + "/store");
    ASSERT_TRUE(store_->Start());
    dev_ = stack_.dir + "/dev";
    const std::string work = stack_.dir + "/work";
    ASSERT_EQ(mkdir(dev_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((work + "/model").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((stack_.root + "/snap").c_str(), 0755), 0);
    int fd = open((dev_ + "/mem").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, kMemSize), 0);
    close(fd);
    StartSimulators();
    const std::vector<std::string> dev_env = {"CAMERA_DEVICE_ROOT=" + dev_,
                                              "PARKCAM_WATCHDOG_DIR=" + stack_.dir + "/watchdog"};
    // The video service stores the parking areas before spotcore reads them.
    StartVideoService();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(spotcore_.Start({"/bin/sh", "-c", "cd \"$0\" && exec \"$1\"", work,
                                 testsupport::BinaryPath("src/test/business_server/spotcore")},
                                stack_.dir + "/spotcore.log", dev_env));
    const std::string probe = "{\"type\":\"get_device_frame_status\"}";
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return stack_.bus.Request("BUS_REQUEST_MESSAGE", probe, 200).ok; }, 20000));
    // platescan last: the scenario starts once it is connected and idle.
    ASSERT_TRUE(platescan_.Start({"/bin/sh", "-c", "cd \"$0\" && exec \"$1\"", work,
                                  testsupport::BinaryPath("src/platescan/platescan")},
                                 stack_.dir + "/platescan.log", dev_env));
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return VideoLog().find("(recognition process ready)") != std::string::npos; }, 30000))
        << VideoLog();
    // The cases read its notices (session ends, the refused reboot).
    std::vector<std::string> env = web_env;
    env.push_back("KXLOG_LEVEL=2");
    env.push_back("KXLOG_FILE=");
    ASSERT_TRUE(stack_.StartWebportal(env));
  }

  // The guidance screen decodes with the layout file the browser case writes
  // (re-read on SIGHUP); the beacon module takes "silent"/"answer" lines from
  // a FIFO the case writes to.
  void StartSimulators() {
    const std::string layout = stack_.dir + "/layout.json";
    const std::string fifo = stack_.dir + "/beacon.ctl";
    std::ofstream(layout) << "{}";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::string> env = {"CAMERA_DEVICE_ROOT=" + dev_};
    ASSERT_TRUE(guidescreen_.Start(
        {testsupport::BinaryPath("sim/guidescreen/guidescreen-sim"), "--layout", layout},
        stack_.dir + "/guidescreen.log", env));
    ASSERT_TRUE(beacon_.Start({"/bin/sh", "-c", "exec \"$1\" <>\"$0\"", fifo,
                               testsupport::BinaryPath("sim/beacon/beacon-sim")},
                              stack_.dir + "/beacon.log", env));
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
          return access((dev_ + "/ttyAMA1").c_str(), F_OK) == 0 &&
                 access((dev_ + "/ttyAMA2").c_str(), F_OK) == 0;
        },
        10000));
  }

  // The simulator reads its steps from a FIFO it holds open itself, so that
  // the test writes a step whenever it likes.
  void StartVideoService() {
    const std::string scenario = stack_.dir + "/scenario.txt";
    steps_ = stack_.dir + "/videosvc.steps";
    std::ofstream(scenario) << kScenario;
    ASSERT_EQ(mkfifo(steps_.c_str(), 0600), 0);
    ASSERT_TRUE(videosvc_.Start(
        {"/bin/sh", "-c",
         "exec \"$1\" --scenario \"$2\" --stdin-steps --period 0 "
         "--wait-recognition 600 --web-root \"$3\" <>\"$0\"",
         steps_, testsupport::BinaryPath("sim/videosvc/videosvc"), scenario, stack_.root},
        stack_.dir + "/videosvc.log", {"CAMERA_DEVICE_ROOT=" + dev_}));
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return stack_.bus.Request("AVS_GET_OSD_CFG", "{}", 200).ok; }, 20000));
  }

  std::string VideoLog() const { return testsupport::ReadFile(stack_.dir + "/videosvc.log"); }

  // Runs the next scenario step and waits until its result is published
  // (with the plate platescan read).
  void Step(int space) {
    std::ofstream(steps_) << "step\n";
    const std::string published =
        "published AVS_SIMULATOR_TRIGGER trigger 0 space " + std::to_string(space) + " plate";
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return VideoLog().find(published) != std::string::npos; }, 20000))
        << VideoLog();
  }

  void TearDown() override {
    stack_.keep_dir = HasFailure() || keep_screenshots_;
    for (testsupport::Child* c : {&platescan_, &videosvc_, &spotcore_, &beacon_, &guidescreen_}) {
      if (c->Running()) c->Stop(SIGKILL);
    }
  }

  // Runs one case of the browser script; fails with its output.
  void RunCase(const std::string& name) {
    ASSERT_TRUE(testsupport::ReadFile(
                    testsupport::SourcePath("node_modules/playwright-core/package.json")) != "")
        << "playwright-core is missing: run scripts/install-deps.sh";
    testsupport::Child node;
    const std::string log = stack_.dir + "/browser-" + name + ".log";
    ASSERT_TRUE(node.Start(
        {"node", testsupport::SourcePath("tests/webserver/browser/config_pages.js"), name}, log,
        {"BASE_URL=http://127.0.0.1", std::string("WEB_USER=") + webtest::kUser,
         std::string("WEB_PASSWORD=") + webtest::kPassword, "RUN_DIR=" + stack_.dir,
         "DEV_ROOT=" + dev_, "WEB_ROOT=" + stack_.root,
         "DPCTL=" + testsupport::BinaryPath("src/platform/dpctl"),
         "GUIDESCREEN_PID=" + std::to_string(guidescreen_.pid())}));
    int status = node.Wait(240000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "browser case " << name << " failed (run dir " << stack_.dir << "):\n"
        << testsupport::ReadFile(log);
  }

  webtest::WebportalStack stack_;
  std::unique_ptr<testsupport::Store> store_;
  std::string dev_;
  std::string steps_;
  bool keep_screenshots_ = false;
  testsupport::Child spotcore_, guidescreen_, beacon_, videosvc_, platescan_;
};

TEST_F(ConfigPages, LoginLanguageAndLogout) {
  StartCamera();
  RunCase("session");
}

TEST_F(ConfigPages, ExpiredSessionReturnsToThePage) {
  StartCamera({"PARKCAM_SESSION_LIFETIME_S=2"});
  RunCase("expiry");
}

TEST_F(ConfigPages, LiveView) {
  StartCamera();
  RunCase("live");
}

TEST_F(ConfigPages, Led) {
  StartCamera();
  RunCase("led");
}

TEST_F(ConfigPages, GuidanceScreen) {
  StartCamera();
  RunCase("rs485");
}

TEST_F(ConfigPages, Beacon) {
  StartCamera();
  RunCase("beacon");
}

TEST_F(ConfigPages, Device) {
  StartCamera();
  RunCase("device");
}

TEST_F(ConfigPages, Video) {
  StartCamera();
  RunCase("video");
}

TEST_F(ConfigPages, Maintenance) {
  StartCamera();
  RunCase("maint");
}

TEST_F(ConfigPages, ScreenshotsOfEveryPage) {
  StartCamera();
  keep_screenshots_ = true;
  ASSERT_NO_FATAL_FAILURE(Step(1));
  ASSERT_NO_FATAL_FAILURE(Step(2));
  RunCase("screenshots");
  std::cout << "screenshots of every page: " << stack_.dir << "/screenshots\n";
}

}  // namespace
