// webportal: the web server process of the camera.
//
// Serves the pages under the document root and the JSON interface on port 80.
// A workstation may move both: PARKCAM_WEB_ROOT names another document root
// and PARKCAM_WEB_PORT another port, and tests shorten the session lifetime
// with PARKCAM_SESSION_LIFETIME_S and the connection deadlines with
// PARKCAM_HTTP_DEADLINES_MS="header,idle,progress" (the camera sets none of
// them).
#include <stdio.h>
#include <stdlib.h>

#include <boost/shared_ptr.hpp>

#include "device_root.h"
#include "kxlogging.h"
#include "morvel_web_server.h"

namespace {

std::string EnvOr(const char* name, const char* fallback) {
  const char* value = getenv(name);
  return (value && *value) ? value : fallback;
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
  boost::shared_ptr<webserver::MorvelWebServer> server(new webserver::MorvelWebServer(settings));
  int rc = server->StartMorvelWebServer();
  ExitKxLogging();
  server.reset();
  // Without its listening port the server had nothing to serve.
  return rc == -1 ? 1 : 0;
}
