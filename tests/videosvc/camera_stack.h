// Test support: the whole simulated camera in the test's private network
// namespace: broker, store, system service, video-service simulator (driven
// one scenario step per line), platescan with the recognition stand-in,
// guidance screen on the RS-485 pty, spotcore, webportal, the watchdog
// monitor and an SDK program. The test reads what a user would see: the LED
// register, the guidance screen's log, the web poll reply and the SDK's
// result callback.
#ifndef TESTS_VIDEOSVC_CAMERA_STACK_H_
#define TESTS_VIDEOSVC_CAMERA_STACK_H_

#include <json/json.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "probe_process.h"
#include "services.h"
#include "webportal_stack.h"

namespace camtest {

class CameraStack {
 public:
  CameraStack() = default;
  ~CameraStack();

  // Starts every process with `scenario` (scenario text), then platescan,
  // and waits until the scenario has started with platescan connected.
  // Without `with_screen` no guidance screen is started: the caller links
  // its own pty as dev + "/ttyAMA2" first.
  bool Start(const std::string& scenario, bool with_screen = true);
  // Runs the next scenario step; true once the simulator has published its
  // result ("published AVS_SIMULATOR_TRIGGER ..."), whose line goes to *line.
  bool Step(std::string* line);
  // Kills platescan (as a crash would).
  void StopPlatescan();

  // The LED data register (GPIO block 0x201B0000 + 0x3FC) of the memory file.
  uint32_t LedRegister() const;
  // The parsed reply of "/get_plate_result_poll.php" for a client that has
  // seen `seen`.
  Json::Value Poll(int seen);
  // The next SDK result record (1428 bytes), or "" when none came.
  std::string NextSdkResult(int timeout_ms);
  std::string Log(const std::string& name) const;
  // The video service's standard output (one line per frame and result).
  testsupport::ProbeProcess& video() { return videosvc_; }
  // Creates the device root and working directory (done by Start when not
  // called before).
  bool PrepareDirs();

  bool keep_dir = true;
  webtest::WebportalStack web;
  std::string dev;
  std::string work;

 private:
  bool StartCore(const std::string& scenario, bool with_screen);
  bool StartVideoService(const std::string& scenario);

  std::unique_ptr<testsupport::Store> store_;
  testsupport::Child guidescreen_;
  testsupport::Child watchdog_;
  testsupport::Child spotcore_;
  testsupport::Child platescan_;
  testsupport::ProbeProcess videosvc_;
  testsupport::ProbeProcess sdk_;
  std::string cookie_;
};

// The GB2312 text of a UTF-8 one (platform::Utf8ToGb2312); "" when it does
// not convert.
std::string Gb(const std::string& utf8);

}  // namespace camtest

#endif  // TESTS_VIDEOSVC_CAMERA_STACK_H_
