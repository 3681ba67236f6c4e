// The load generator against the real site broker, with the test playing the
// site: it takes the events through the shared subscription, acknowledges
// the highest contiguous sequence of each camera, asks for a re-send when it
// sees a gap, and checks that every event of every camera arrived.
#include <gtest/gtest.h>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

#include "services.h"
#include "site_broker.h"
#include "site_protocol.h"

namespace {

using sitetest::SiteBroker;
using testsupport::Child;

constexpr int kWaitMs = 120000;

// The site's side of the protocol in a few lines, on libmosquitto's thread.
class FakeSite {
 public:
  ~FakeSite() {
    if (mosq_ == nullptr) return;
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, true);
    mosquitto_destroy(mosq_);
  }

  // Connects with a persistent session; reconnects by itself afterwards.
  bool Start(const std::string& drop_camera) {
    drop_camera_ = drop_camera;
    mosq_ = mosquitto_new("fake-site", false, this);
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_reconnect_delay_set(mosq_, 1, 2, false);
    mosquitto_connect_v5_callback_set(mosq_, OnConnect);
    mosquitto_message_v5_callback_set(mosq_, OnMessage);
    mosquitto_property* props = nullptr;
    mosquitto_property_add_int32(&props, MQTT_PROP_SESSION_EXPIRY_INTERVAL, 3600);
    int rc = mosquitto_connect_bind_v5(mosq_, "127.0.0.1", sitetest::kSitePort, 30, nullptr, props);
    mosquitto_property_free_all(&props);
    return rc == MOSQ_ERR_SUCCESS && mosquitto_loop_start(mosq_) == MOSQ_ERR_SUCCESS &&
           testsupport::WaitFor([this] { return subscribed(); }, kWaitMs);
  }

  bool subscribed() {
    std::lock_guard<std::mutex> lock(mu_);
    return subscribed_;
  }
  size_t received() {
    std::lock_guard<std::mutex> lock(mu_);
    return received_;
  }
  uint64_t resend_requests() {
    std::lock_guard<std::mutex> lock(mu_);
    return resend_requests_;
  }
  // Every sequence number that arrived, per camera.
  std::map<std::string, std::set<uint64_t>> stored() {
    std::lock_guard<std::mutex> lock(mu_);
    return stored_;
  }

 private:
  static void OnConnect(struct mosquitto* m, void* self, int rc, int, const mosquitto_property*) {
    if (rc != 0) return;
    FakeSite* s = static_cast<FakeSite*>(self);
    mosquitto_subscribe_v5(m, nullptr, siteproto::SharedEventFilter("sitehub").c_str(), 1, 0,
                           nullptr);
    std::lock_guard<std::mutex> lock(s->mu_);
    s->subscribed_ = true;
  }

  static void OnMessage(struct mosquitto* m, void* self, const struct mosquitto_message* msg,
                        const mosquitto_property*) {
    static_cast<FakeSite*>(self)->Take(m, msg);
  }

  void Take(struct mosquitto* m, const struct mosquitto_message* msg) {
    siteproto::EventBatch b;
    std::string why;
    ASSERT_TRUE(siteproto::DecodeBatch(static_cast<const char*>(msg->payload),
                                       static_cast<size_t>(msg->payloadlen), &b, &why))
        << why;
    siteproto::Ack ack;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // The first batch of one camera is lost on the way: the next shows a gap.
      if (b.camera == drop_camera_ && !dropped_) {
        dropped_ = true;
        return;
      }
      uint64_t& contiguous = contiguous_[b.camera];
      for (const siteproto::SiteEvent& e : b.events) {
        ++received_;
        stored_[b.camera].insert(e.seq);
      }
      while (stored_[b.camera].count(contiguous + 1) != 0) ++contiguous;
      ack.ack = contiguous;
      if (!stored_[b.camera].empty() && *stored_[b.camera].rbegin() > contiguous) {
        ack.resend_from = contiguous + 1;
        ++resend_requests_;
      }
    }
    const std::string text = siteproto::EncodeAck(ack);
    mosquitto_publish_v5(m, nullptr, siteproto::AckTopic(b.camera).c_str(),
                         static_cast<int>(text.size()), text.data(), 1, false, nullptr);
  }

  struct mosquitto* mosq_ = nullptr;
  std::string drop_camera_;
  std::mutex mu_;
  bool subscribed_ = false;
  bool dropped_ = false;
  size_t received_ = 0;
  uint64_t resend_requests_ = 0;
  std::map<std::string, uint64_t> contiguous_;
  std::map<std::string, std::set<uint64_t>> stored_;
};

std::map<std::string, uint64_t> ReadLastSeq(const std::string& path) {
  std::map<std::string, uint64_t> out;
  std::ifstream in(path);
  std::string cam;
  uint64_t seq = 0;
  while (in >> cam >> seq) out[cam] = seq;
  return out;
}

TEST(SiteLoadTest, EveryEventArrivesThroughAGapAndABrokerCrash) {
  mosquitto_lib_init();
  const std::string dir = testsupport::MakeTempDir("site-load");
  SiteBroker broker(dir + "/broker");
  ASSERT_TRUE(broker.Start());
  FakeSite site;
  ASSERT_TRUE(site.Start("T000003"));

  Child load;
  ASSERT_TRUE(load.Start({testsupport::BinaryPath("bench/site/load/site_load"), "--cameras", "20",
                          "--links", "3", "--rate", "200", "--seconds", "6", "--drain", "100",
                          "--prefix", "T", "--last-seq", dir + "/last-seq.txt"},
                         dir + "/load.out"));
  // A crash of the broker in the middle of the run: what was in flight is
  // lost there and must come again from the cameras.
  ASSERT_TRUE(testsupport::WaitFor([&] { return site.received() >= 300; }, kWaitMs));
  broker.Kill();
  ASSERT_TRUE(broker.Start());

  const int status = load.Wait(kWaitMs + 100000);
  ASSERT_TRUE(WIFEXITED(status)) << testsupport::ReadFile(dir + "/load.out");
  EXPECT_EQ(WEXITSTATUS(status), 0) << testsupport::ReadFile(dir + "/load.out");

  const std::map<std::string, uint64_t> last = ReadLastSeq(dir + "/last-seq.txt");
  ASSERT_EQ(last.size(), 20u);
  const std::map<std::string, std::set<uint64_t>> stored = site.stored();
  uint64_t total = 0;
  for (const auto& cam : last) {
    SCOPED_TRACE(cam.first);
    ASSERT_GT(cam.second, 0u);
    total += cam.second;
    auto it = stored.find(cam.first);
    ASSERT_NE(it, stored.end());
    // Every number from 1 to the last, none beyond.
    EXPECT_EQ(it->second.size(), cam.second);
    EXPECT_EQ(*it->second.begin(), 1u);
    EXPECT_EQ(*it->second.rbegin(), cam.second);
  }
  EXPECT_EQ(total, 1200u);  // 200 events/s for 6 s
  EXPECT_GE(site.resend_requests(), 1u);
  const std::string report = testsupport::ReadFile(dir + "/load.out");
  EXPECT_NE(report.find("events made 1200"), std::string::npos) << report;
  EXPECT_NE(report.find("held 0"), std::string::npos) << report;
  mosquitto_lib_cleanup();
  broker.Kill();
  std::error_code ignored;
  if (!HasFailure()) std::filesystem::remove_all(dir, ignored);
}

}  // namespace
