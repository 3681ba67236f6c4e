// Two sitehub instances of one group on one PostgreSQL server (started by the
// test) behind a real broker: the shared subscription splits a camera's
// batches between them; every event is stored once and acknowledged, and the
// audit tool finds nothing missing. Outside a network namespace (the server
// drops from root to nobody), so the broker and HTTP ports are free ones.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/wait.h>

#include <fstream>

#include "pg_server.h"
#include "services.h"
#include "site_harness.h"
#include "site_protocol.h"
#include "temp_dir.h"

namespace {

using sitehubtest::Received;

const char kSite[] =
    "level L1 plan 100 100\nzone Z1 level L1\ncamera C1\n"
    "space C1 1 zone Z1 name A-1 at 1 1\nspace C1 2 zone Z1 name A-2 at 2 1\n"
    "space C1 3 zone Z1 name A-3 at 3 1\n";

Json::Value Health(int port) {
  std::string body;
  Json::Value v;
  if (sitehubtest::HttpGet(port, "/api/health", &body) != 200) return v;
  std::string errs;
  std::unique_ptr<Json::CharReader> r(Json::CharReaderBuilder().newCharReader());
  r->parse(body.data(), body.data() + body.size(), &v, &errs);
  return v;
}

TEST(SitehubPgTest, TwoInstancesShareACameraOnOnePostgresql) {
  if (!sitehubtest::PgServer::Installed())
    GTEST_SKIP() << "PostgreSQL 15 server programs not installed (/usr/lib/postgresql/15/bin)";
  sitehubtest::PgServer pg;
  std::string why;
  ASSERT_TRUE(pg.Start(&why)) << why;
  ASSERT_TRUE(pg.CreateDatabase("site", &why)) << why;
  sitehubtest::TempDir tmp("sitehub-pg");
  const std::string& dir = tmp.path();
  std::ofstream(dir + "/site.txt") << kSite;
  int broker_port = sitehubtest::FreePort();
  sitehubtest::SiteBroker broker(dir, broker_port);
  ASSERT_TRUE(broker.Start());
  sitehubtest::MqttPeer cam;
  ASSERT_TRUE(cam.Connect("test-camera", {siteproto::AckTopic("C1"), siteproto::ZoneFilter()},
                          broker_port));
  testsupport::Child hubs[2];
  int http[2];
  for (int i = 0; i < 2; ++i) {
    do {
      http[i] = sitehubtest::FreePort();
    } while (http[i] == broker_port || (i == 1 && http[1] == http[0]));
    ASSERT_TRUE(hubs[i].Start(
        {testsupport::BinaryPath("src/sitehub/sitehub"), "--site", dir + "/site.txt", "--db",
         pg.Url("site"), "--broker", "127.0.0.1:" + std::to_string(broker_port), "--http",
         "127.0.0.1:" + std::to_string(http[i])},
        dir + "/sitehub" + std::to_string(i) + ".out",
        {"KXLOG_FILE=" + dir + "/sitehub" + std::to_string(i) + ".log"}));
  }
  // Each instance publishes the zone's count after subscribing.
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        int n = 0;
        for (const Received& r : cam.Messages()) n += r.topic == siteproto::ZoneTopic("Z1");
        return n >= 2;
      },
      60000));
  for (int port : http)
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return testsupport::PortOpen(static_cast<unsigned short>(port)); }, 60000));
  constexpr uint64_t kBatches = 60, kPer = 5;
  for (uint64_t b = 0; b < kBatches; ++b) {
    siteproto::EventBatch batch;
    batch.camera = "C1";
    for (uint64_t i = 1; i <= kPer; ++i) {
      siteproto::SiteEvent e;
      e.seq = b * kPer + i;
      e.space = 1 + static_cast<int>(e.seq % 3);
      e.state = static_cast<int>(e.seq % 2);
      e.time_ms = 1767225600000 + static_cast<int64_t>(e.seq);
      batch.events.push_back(e);
    }
    ASSERT_TRUE(cam.Publish(siteproto::EventTopic("C1"), siteproto::EncodeBatch(batch)));
  }
  ASSERT_TRUE(cam.WaitMessage(siteproto::AckTopic("C1"), [](const Received& r) {
    siteproto::Ack a;
    std::string why;
    return siteproto::DecodeAck(r.payload.data(), r.payload.size(), &a, &why) &&
           a.ack == kBatches * kPer;
  }));
  Json::Value h0 = Health(http[0]), h1 = Health(http[1]);
  EXPECT_EQ(h0["events_stored"].asUInt64(), kBatches * kPer);
  EXPECT_GT(h0["stored_here"].asInt(), 0);  // the group shared the batches
  EXPECT_GT(h1["stored_here"].asInt(), 0);
  EXPECT_EQ(h0["stored_here"].asUInt64() + h1["stored_here"].asUInt64(), kBatches * kPer);
  EXPECT_EQ(h0["rejected"]["duplicate"].asInt() + h1["rejected"]["duplicate"].asInt(), 0);
  for (testsupport::Child& h : hubs) EXPECT_TRUE(h.Running());
  testsupport::Child audit;
  ASSERT_TRUE(audit.Start({testsupport::BinaryPath("bench/site/audit"), "--db", pg.Url("site"),
                           "C1=" + std::to_string(kBatches * kPer)},
                          dir + "/audit.txt"));
  int status = audit.Wait(120000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << testsupport::ReadFile(dir + "/audit.txt");
  EXPECT_NE(testsupport::ReadFile(dir + "/audit.txt").find("lost 0, duplicated 0"),
            std::string::npos);
  for (testsupport::Child& h : hubs) h.Stop(SIGTERM);
}

}  // namespace
