// webportal: the web server process of the camera.
//
// Serves the pages under the document root and the JSON interface on port 80.
// A workstation may move both: PARKCAM_WEB_ROOT names another document root
// and PARKCAM_WEB_PORT another port, and tests shorten the session lifetime
// with PARKCAM_SESSION_LIFETIME_S and the connection deadlines with
// PARKCAM_HTTP_DEADLINES_MS="header,idle,progress" (the camera sets none of
// them).
//
// Access: the open paths answer loopback and the "trusted addresses" setting
// (the file PARKCAM_TRUSTED_FILE, by default "trusted_addresses" beside the
// document root: /tmp/app/trusted_addresses on the camera);
// PARKCAM_LOCAL_ADDRESSES (comma-separated) narrows what counts as loopback,
// for tests. The Host header must name the camera: an address it was reached
// on, a loopback name, the machine's host name or a name in
// PARKCAM_HOST_NAMES (comma-separated).
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <boost/shared_ptr.hpp>

#include "device_root.h"
#include "kxlogging.h"
#include "morvel_web_server.h"

namespace {

std::string EnvOr(const char* name, const char* fallback) {
  const char* value = getenv(name);
  return (value && *value) ? value : fallback;
}

std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= text.size()) {
    size_t end = text.find(',', i);
    if (end == std::string::npos) end = text.size();
    if (end > i) out.push_back(text.substr(i, end - i));
    i = end + 1;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  InitKxLogging(argc, argv);
  devroot::ReportDeviceRoot();
  webserver::MorvelServerSettings settings;
  settings.listen_address = "0.0.0.0";
  settings.listen_port = EnvOr("PARKCAM_WEB_PORT", "80");
  settings.document_root = EnvOr("PARKCAM_WEB_ROOT", "/tmp/app/hisifile");
  double lifetime = atof(EnvOr("PARKCAM_SESSION_LIFETIME_S", "300").c_str());
  if (lifetime > 0) settings.session_lifetime = lifetime;
  std::string deadlines = EnvOr("PARKCAM_HTTP_DEADLINES_MS", "");
  int* d = settings.deadlines_ms;
  if (!deadlines.empty() && sscanf(deadlines.c_str(), "%d,%d,%d", &d[0], &d[1], &d[2]) != 3) {
    d[0] = d[1] = d[2] = 0;
  }
  settings.local_addresses = SplitCommas(EnvOr("PARKCAM_LOCAL_ADDRESSES", ""));
  settings.host_names = SplitCommas(EnvOr("PARKCAM_HOST_NAMES", ""));
  char host[256] = {0};
  if (gethostname(host, sizeof host - 1) == 0 && host[0]) settings.host_names.push_back(host);
  const std::string& root = settings.document_root;
  const size_t slash = root.find_last_of('/', root.size() > 1 ? root.size() - 2 : 0);
  const std::string beside = slash == std::string::npos ? "." : root.substr(0, slash);
  settings.trusted_file = EnvOr("PARKCAM_TRUSTED_FILE", (beside + "/trusted_addresses").c_str());
  boost::shared_ptr<webserver::MorvelWebServer> server(new webserver::MorvelWebServer(settings));
  int rc = server->StartMorvelWebServer();
  ExitKxLogging();
  server.reset();
  // Without its listening port the server had nothing to serve.
  return rc == -1 ? 1 : 0;
}
