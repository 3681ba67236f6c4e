// The site broker for tests: mosquitto with the site's configuration
// (conf/site-mosquitto.conf, port 1883 on 127.0.0.1) in a run directory of
// the test, where its persistence file lives, and the mosquitto_pub client
// to publish as the site's services do. Tests using it run in a private
// network namespace.
#ifndef TESTS_SITESIGN_SITE_BROKER_H_
#define TESTS_SITESIGN_SITE_BROKER_H_

#include <string>

#include "services.h"

namespace sitetest {

constexpr unsigned short kSitePort = 1883;

class SiteBroker {
 public:
  explicit SiteBroker(const std::string& run_dir) : run_dir_(run_dir) {}

  // Starts the broker and waits until its port accepts connections.
  bool Start();
  // SIGKILL: a crash, not an orderly stop.
  void Kill() { child_.Stop(9); }

  // Publishes `payload` on `topic` with QoS 1, retained when `retain`, as
  // an MQTT v5 client; true once the broker has taken it.
  bool Publish(const std::string& topic, const std::string& payload, bool retain = true);

 private:
  std::string run_dir_;
  testsupport::Child child_;
};

}  // namespace sitetest

#endif  // TESTS_SITESIGN_SITE_BROKER_H_
