// Test support: the real webportal on port 80 with the real broker and the
// system service simulator, a document root holding the repository's pages
// and a few test files, and the test as a device service on the bus.
#ifndef TESTS_WEBSERVER_WEBPORTAL_STACK_H_
#define TESTS_WEBSERVER_WEBPORTAL_STACK_H_

#include <memory>
#include <string>
#include <vector>

#include "bus_peer.h"
#include "services.h"

namespace webtest {

// Credentials of the test's system service.
constexpr char kUser[] = "admin";
constexpr char kPassword[] = "s3cret pass";

class WebportalStack {
 public:
  WebportalStack() = default;
  ~WebportalStack();

  // Starts the broker and the system service, joins the bus as a device
  // service listening to `names`, and prepares the document root. `env` goes
  // to webportal when it starts.
  bool StartServices(const std::vector<std::string>& names);
  // Starts webportal and waits until it serves a file and logs a user in.
  bool StartWebportal(const std::vector<std::string>& env = {});
  // Starts webportal without waiting for anything.
  bool LaunchWebportal(const std::vector<std::string>& env = {});
  // True once webportal serves a static file, which needs no bus.
  static bool WaitServing(int timeout_ms);
  void StopWebportal();

  // Logs in and returns the Cookie header line, or "" on failure.
  std::string Login(const std::string& user = kUser, const std::string& password = kPassword);
  // The Authorization header line of the token for the test credentials.
  static std::string TokenLine(const std::string& scheme = "Basic");

  std::string WebportalLog() const;
  // Keeps the run directory (logs) when the stack goes away.
  bool keep_dir = true;

  std::string dir;   // run directory
  std::string root;  // document root
  std::unique_ptr<testsupport::Broker> broker;
  testsupport::Child syssvc;
  testsupport::Child webportal;
  testsupport::BusPeer bus;
};

}  // namespace webtest

#endif  // TESTS_WEBSERVER_WEBPORTAL_STACK_H_
