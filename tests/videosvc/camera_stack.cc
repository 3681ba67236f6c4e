#include "camera_stack.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "gb2312_text.h"
#include "http_client.h"
#include "sdk_test_util.h"

namespace camtest {

namespace {

// Covers the LED's registers and the frame buffer at 0x84000000 (sparse).
constexpr off_t kMemSize = 0x84400000;
constexpr off_t kLedDataRegister = 0x201B0000 + 0x3FC;

bool WriteExecutable(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
  return chmod(path.c_str(), 0755) == 0;
}

}  // namespace

std::string Gb(const std::string& utf8) {
  std::string gb;
  platform::Utf8ToGb2312(utf8, &gb);
  return gb;
}

CameraStack::~CameraStack() {
  if (platescan_.Running()) platescan_.Stop(SIGKILL);
  if (spotcore_.Running()) spotcore_.Stop(SIGKILL);
  web.keep_dir = keep_dir;
}

bool CameraStack::PrepareDirs() {
  if (!dev.empty()) return true;
  if (!web.StartServices({})) return false;
  store_ = std::make_unique<testsupport::Store>(web.dir + "/store");
  if (!store_->Start()) return false;
  dev = web.dir + "/dev";
  work = web.dir + "/work";
  if (mkdir(dev.c_str(), 0755) != 0 || mkdir(work.c_str(), 0755) != 0 ||
      mkdir((work + "/model").c_str(), 0755) != 0) {
    return false;
  }
  const int fd = open((dev + "/mem").c_str(), O_RDWR | O_CREAT, 0644);
  if (fd < 0 || ftruncate(fd, kMemSize) != 0) return false;
  close(fd);
  return true;
}

bool CameraStack::StartCore(const std::string& scenario, bool with_screen) {
  if (!PrepareDirs()) return false;
  const std::vector<std::string> env = {"CAMERA_DEVICE_ROOT=" + dev,
                                        "PARKCAM_WATCHDOG_DIR=" + web.dir + "/watchdog"};
  if (!watchdog_.Start({testsupport::BinaryPath("src/platform/watchdog"), "-d",
                        web.dir + "/watchdog", "-i", "500"},
                       web.dir + "/watchdog.log", env) ||
      (with_screen &&
       !guidescreen_.Start({testsupport::BinaryPath("sim/guidescreen/guidescreen-sim")},
                           web.dir + "/guidescreen.log", env)) ||
      !testsupport::WaitFor([&] { return access((dev + "/ttyAMA2").c_str(), F_OK) == 0; }, 10000)) {
    return false;
  }
  // The video service stores the parking areas before spotcore reads them.
  if (!StartVideoService(scenario)) return false;
  if (!spotcore_.Start({"/bin/sh", "-c", "cd \"$0\" && exec \"$1\"", work,
                        testsupport::BinaryPath("src/test/business_server/spotcore")},
                       web.dir + "/spotcore.log", env)) {
    return false;
  }
  const std::string probe = "{\"type\":\"get_device_frame_status\"}";
  return testsupport::WaitFor([&] { return web.bus.Request("BUS_REQUEST_MESSAGE", probe, 200).ok; },
                              20000);
}

bool CameraStack::StartVideoService(const std::string& scenario) {
  const std::string file = web.dir + "/scenario.txt";
  std::ofstream(file) << scenario;
  const std::string script = web.dir + "/videosvc.sh";
  if (!WriteExecutable(script, "#!/bin/sh\nCAMERA_DEVICE_ROOT='" + dev + "' exec '" +
                                   testsupport::BinaryPath("sim/videosvc/videosvc") +
                                   "' --scenario '" + file + "' --stdin-steps --period 0 " +
                                   "--wait-recognition 600 --web-root '" + web.root + "'\n")) {
    return false;
  }
  return videosvc_.Start(script, web.dir + "/videosvc.log") &&
         testsupport::WaitFor([] { return testsupport::PortOpen(5261); }, 10000);
}

bool CameraStack::Start(const std::string& scenario, bool with_screen) {
  if (!StartCore(scenario, with_screen) || !web.StartWebportal()) return false;
  cookie_ = web.Login();
  if (cookie_.empty()) return false;
  if (!sdk_.Start(sdktest::ProbePath(), web.dir + "/sdk.log") || sdk_.Command("init") != "rc 0") {
    return false;
  }
  // platescan last: the scenario starts once it is connected and idle.
  if (!platescan_.Start(
          {"/bin/sh", "-c", "cd \"$0\" && exec \"$1\"", work,
           testsupport::BinaryPath("src/platescan/platescan")},
          web.dir + "/platescan.log",
          {"CAMERA_DEVICE_ROOT=" + dev, "PARKCAM_WATCHDOG_DIR=" + web.dir + "/watchdog"})) {
    return false;
  }
  const std::string started = videosvc_.WaitLine("scenario started", 30000);
  return started.find("(recognition process ready)") != std::string::npos;
}

bool CameraStack::Step(std::string* line) {
  if (!videosvc_.Send("step")) return false;
  *line = videosvc_.WaitLine("published AVS_SIMULATOR_TRIGGER", 20000);
  return !line->empty();
}

void CameraStack::StopPlatescan() { platescan_.Stop(SIGKILL); }

uint32_t CameraStack::LedRegister() const {
  uint32_t v = 0;
  const int fd = open((dev + "/mem").c_str(), O_RDONLY);
  if (fd >= 0) {
    if (pread(fd, &v, sizeof v, kLedDataRegister) != sizeof v) v = 0xDEADBEEF;
    close(fd);
  }
  return v;
}

Json::Value CameraStack::Poll(int seen) {
  const std::string body = "{\"plate_index\":" + std::to_string(seen) + "}";
  const webtest::RawReply reply =
      webtest::Exchange(webtest::PostText("/get_plate_result_poll.php", body, cookie_));
  Json::Value v;
  Json::Reader reader;
  reader.parse(webtest::BodyOf(reply.bytes), v);
  return v;
}

std::string CameraStack::NextSdkResult(int timeout_ms) {
  const std::string line = sdk_.WaitLine("result ", timeout_ms);
  return line.empty() ? "" : sdktest::Unhex(line.substr(7));
}

std::string CameraStack::Log(const std::string& name) const {
  return testsupport::ReadFile(web.dir + "/" + name + ".log");
}

}  // namespace camtest
