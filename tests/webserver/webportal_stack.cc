#include "webportal_stack.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "http_client.h"
#include "morvel_web_server.h"

namespace webtest {

WebportalStack::~WebportalStack() {
  StopWebportal();
  bus.Leave();
  if (syssvc.Running()) syssvc.Stop(SIGKILL);
  broker.reset();
  std::error_code ec;
  if (!keep_dir && !dir.empty()) std::filesystem::remove_all(dir, ec);
}

bool WebportalStack::StartServices(const std::vector<std::string>& names) {
  dir = testsupport::MakeTempDir("webportal");
  root = dir + "/root";
  // The pages as the run script installs them, and a file the server must
  // never hand out, beside the root.
  std::string copy = "cp -a '" + testsupport::SourcePath("web") + "/.' '" + root + "/'";
  if (mkdir(root.c_str(), 0755) != 0 || system(copy.c_str()) != 0) return false;
  std::ofstream(dir + "/secret.txt") << "outside the root";
  std::ofstream(root + "/index.html") << "<p>index</p>";
  std::ofstream settings(dir + "/system-service.json");
  settings << "{\"user\":\"" << kUser << "\",\"password\":\"" << kPassword
           << "\",\"devicename\":\"cam\",\"deviceip\":\"10.0.0.5\"}";
  settings.close();

  broker = std::make_unique<testsupport::Broker>(dir + "/bus");
  if (!broker->Start()) return false;
  if (!syssvc.Start(
          {testsupport::BinaryPath("sim/syssvc/syssvc"), "-c", dir + "/system-service.json"},
          dir + "/syssvc.log")) {
    return false;
  }
  return bus.Join(names);
}

bool WebportalStack::StartWebportal(const std::vector<std::string>& env) {
  if (!LaunchWebportal(env) || !WaitServing(15000)) return false;
  // The system service joined the bus on its own time.
  return testsupport::WaitFor([this] { return !Login().empty(); }, 15000);
}

bool WebportalStack::LaunchWebportal(const std::vector<std::string>& env) {
  std::vector<std::string> all = {"PARKCAM_WEB_ROOT=" + root, "PARKCAM_WEB_PORT=80",
                                  "PARKCAM_HOST_NAMES=cam,camera",
                                  "PARKCAM_TRUSTED_FILE=" + dir + "/trusted_addresses",
                                  "PARKCAM_WATCHDOG_DIR=" + dir + "/watchdog"};
  all.insert(all.end(), env.begin(), env.end());
  return webportal.Start({testsupport::BinaryPath("src/lib/webserver/webportal")},
                         dir + "/webportal.log", all);
}

bool WebportalStack::WaitServing(int timeout_ms) {
  return testsupport::WaitFor(
      [] {
        return Exchange(GetText("/html/css/style.css"), 500).bytes.rfind("HTTP/1.1 200", 0) == 0;
      },
      timeout_ms);
}

void WebportalStack::StopWebportal() {
  if (webportal.Running()) webportal.Stop(SIGKILL);
}

std::string WebportalStack::Login(const std::string& user, const std::string& password) {
  std::string body = "{\"user\":\"" + user + "\",\"password\":\"" + password + "\"}";
  return CookieLine(Exchange(PostText("/logincheck.php", body)).bytes);
}

std::string WebportalStack::TokenLine(const std::string& scheme) {
  return "Authorization: " + scheme + " " +
         webserver::MorvelWebServer::AuthToken(kUser, kPassword) + "\r\n";
}

std::string WebportalStack::WebportalLog() const {
  return testsupport::ReadFile(dir + "/webportal.log");
}

}  // namespace webtest
