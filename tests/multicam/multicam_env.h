// Test support: the three simulated cameras of scripts/multicam.sh. Tests
// run inside private network and mount namespaces (in-private-netns.sh), so
// the cameras' namespaces, addresses and fixed ports are the test's own.
#ifndef TESTS_MULTICAM_MULTICAM_ENV_H_
#define TESTS_MULTICAM_MULTICAM_ENV_H_

#include <json/json.h>

#include <string>

namespace testsupport {

class MultiCam {
 public:
  // `repeat_ms`: the forwarders' repeat period; `aging_ms`: the business
  // servers' aging period.
  explicit MultiCam(int repeat_ms = 20000, int aging_ms = 70000);
  // Takes everything down (the run directory stays for inspection on failure).
  ~MultiCam();
  MultiCam(const MultiCam&) = delete;
  MultiCam& operator=(const MultiCam&) = delete;

  // Brings the three cameras up; true once each one answers.
  bool Up();
  void Down();
  // Stops camera n's processes; its address stays on the network.
  bool Stop(int n);
  // Moves the calling thread into camera n's network namespace: its bus is
  // then 127.0.0.1:5291; the other cameras stay reachable at Address().
  bool EnterCamera(int n);

  static std::string Address(int n);
  // A "BUS_REQUEST_MESSAGE" {"type", "body"} through camera n's web server
  // ("/bus_request_message_root.php"); the parsed reply, or null.
  static Json::Value Command(int n, const std::string& type,
                             const Json::Value& body = Json::Value());
  // The body of camera n's "get_net_status" reply; null without an answer.
  static Json::Value NetStatus(int n);
  const std::string& run_dir() const { return run_dir_; }

 private:
  int Script(const std::string& args);

  int repeat_ms_;
  int aging_ms_;
  std::string run_dir_;
  std::string prefix_;
  bool up_ = false;
};

}  // namespace testsupport

#endif  // TESTS_MULTICAM_MULTICAM_ENV_H_
