#include "multicam_env.h"

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "http_post.h"
#include "services.h"

namespace testsupport {

namespace {

constexpr int kHttpTimeoutMs = 3000;

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

}  // namespace

MultiCam::MultiCam(int repeat_ms, int aging_ms)
    : repeat_ms_(repeat_ms), aging_ms_(aging_ms), prefix_("t" + std::to_string(getpid()) + "-") {}

MultiCam::~MultiCam() { Down(); }

int MultiCam::Script(const std::string& args) {
  const std::string cmd = "PARKCAM_BUILD_DIR=" + Quoted(BinaryPath("")) +
                          " MULTICAM_RUN_DIR=" + Quoted(run_dir_) + " MULTICAM_PREFIX=" + prefix_ +
                          " MULTICAM_REPEAT_MS=" + std::to_string(repeat_ms_) +
                          " MULTICAM_AGING_MS=" + std::to_string(aging_ms_) +
                          " MULTICAM_SCENARIO=none " +
                          Quoted(SourcePath("scripts/multicam.sh")) + " " + args;
  const int status = system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool MultiCam::Up() {
  run_dir_ = MakeTempDir("multicam");
  up_ = true;
  return Script("up") == 0;
}

void MultiCam::Down() {
  if (!up_) return;
  up_ = false;
  Script("down");
}

bool MultiCam::Stop(int n) { return Script("stop " + std::to_string(n)) == 0; }

bool MultiCam::EnterCamera(int n) {
  const std::string path = "/run/netns/" + prefix_ + "cam" + std::to_string(n);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = setns(fd, CLONE_NEWNET) == 0;
  close(fd);
  return ok;
}

std::string MultiCam::Address(int n) { return "10.77.0." + std::to_string(n); }

Json::Value MultiCam::Command(int n, const std::string& type, const Json::Value& body) {
  Json::Value request;
  request["type"] = type;
  if (!body.isNull()) request["body"] = body;
  forwarder::HttpReply reply =
      forwarder::HttpPost(Address(n), 80, "/bus_request_message_root.php",
                          Json::StyledWriter().write(request), kHttpTimeoutMs);
  Json::Value doc;
  if (reply.status != 200 || !Json::Reader().parse(reply.body, doc)) return Json::Value();
  return doc;
}

Json::Value MultiCam::NetStatus(int n) {
  Json::Value reply = Command(n, "get_net_status");
  return reply.isObject() && reply["state"] == 200 ? reply["body"] : Json::Value();
}

}  // namespace testsupport
