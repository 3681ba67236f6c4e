#include "site_broker.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace sitetest {

bool SiteBroker::Start() {
  mkdir(run_dir_.c_str(), 0755);
  const std::string conf = run_dir_ + "/site-mosquitto.conf";
  {
    std::ofstream out(conf);
    out << testsupport::ReadFile(testsupport::SourcePath("conf/site-mosquitto.conf"));
    out << "log_dest file " << run_dir_ << "/mosquitto.log\n";
    // mosquitto drops root for its own user, which a user namespace denies.
    if (geteuid() == 0) out << "user root\n";
  }
  // The persistence file is kept in the working directory.
  if (!child_.Start({"/bin/sh", "-c", "cd \"$0\" && exec mosquitto -c \"$1\"", run_dir_, conf},
                    run_dir_ + "/mosquitto.out")) {
    return false;
  }
  return testsupport::WaitFor([] { return testsupport::PortOpen(kSitePort); }, 10000);
}

bool SiteBroker::Publish(const std::string& topic, const std::string& payload, bool retain) {
  std::vector<std::string> argv = {
      "mosquitto_pub", "-V", "5",    "-p", std::to_string(kSitePort), "-q", "1", "-t",
      topic,           "-m", payload};
  if (retain) argv.push_back("-r");
  testsupport::Child pub;
  if (!pub.Start(argv, run_dir_ + "/mosquitto_pub.out")) return false;
  const int status = pub.Wait(20000);
  return status == 0;
}

}  // namespace sitetest
