// sitelink as a process between two real brokers: the camera's bus (with the
// store beside it) and a site broker, where the test plays the site: it
// receives the batches, acknowledges, asks for re-sends, and kills brokers
// and sitelink itself.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bus_peer.h"
#include "event_record.h"
#include "kvdb_store.h"
#include "services.h"
#include "site_peer.h"
#include "tools/parking_record_build.h"

namespace {

using testsupport::Child;
using testsupport::WaitFor;

constexpr int kSitePort = 1884;
constexpr int kWaitMs = 30000;  // generous: a loaded machine
const char kJing[] =
    "\xE4\xBA\xAC"
    "A12345";  // 京A12345, UTF-8
const char kSiteKey[] = "site_cfg_value";

std::string DeviceInfo(const std::string& serial) {
  return "{\n   \"body\" : {\n      \"deviceip\" : \"10.77.0.9\",\n      \"serial\" : \"" + serial +
         "\"\n   },\n   \"error_msg\" : \"All done\",\n   \"state\" : 200\n}\n";
}

std::string SiteSetting(int enable, const std::string& host, int port) {
  return "{\"enable\":" + std::to_string(enable) + ",\"host\":\"" + host +
         "\",\"port\":" + std::to_string(port) + "}";
}

// The records of the outbox's segment files, read without touching them.
std::vector<siteproto::SiteEvent> OutboxRecords(const std::string& dir) {
  std::vector<std::string> files;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (std::string(e->d_name).rfind("seg-", 0) == 0) files.push_back(dir + "/" + e->d_name);
    }
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  std::vector<siteproto::SiteEvent> out;
  for (const std::string& f : files) {
    const std::string bytes = testsupport::ReadFile(f);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t at = 0;
    while (at + sitelink::kRecordHeaderBytes <= bytes.size()) {
      uint32_t crc = 0;
      const size_t len = sitelink::RecordPayloadLength(p + at, &crc);
      siteproto::SiteEvent e;
      if (len == 0 || at + 8 + len > bytes.size() ||
          !sitelink::DecodeEventPayload(p + at + 8, len, crc, &e)) {
        break;
      }
      out.push_back(e);
      at += 8 + len;
    }
  }
  return out;
}

// The acknowledgement the outbox keeps in its state file (after the magic
// and the next seq), 0 when there is none yet.
uint64_t StateAcked(const std::string& dir) {
  const std::string s = testsupport::ReadFile(dir + "/state");
  if (s.size() < 20 || s.compare(0, 4, "SLS1") != 0) return 0;
  return sitelink::GetU64(reinterpret_cast<const unsigned char*>(s.data()) + 12);
}

class SitelinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::MakeTempDir("sitelink");
    ASSERT_FALSE(dir_.empty());
    outbox_ = dir_ + "/outbox";
    bus_ = std::make_unique<testsupport::Broker>(dir_ + "/bus");
    ASSERT_TRUE(bus_->Start());
    store_ = std::make_unique<testsupport::Store>(dir_ + "/store");
    ASSERT_TRUE(store_->Start());
    ASSERT_TRUE(kv_.Connect("127.0.0.1", 5299));
    ASSERT_TRUE(StartSiteBroker());
    ASSERT_TRUE(peer_.Join({"SYS_GET_DEVICE_INFO"}));
    peer_.Answer("SYS_GET_DEVICE_INFO", DeviceInfo("CAMT0001"));
    ASSERT_TRUE(site_.Connect(kSitePort));
  }
  void TearDown() override {
    sitelink_.Stop(SIGKILL);
    site_.Disconnect();
    peer_.Leave();
    site_broker_.Stop(SIGKILL);
    kv_.Disconnect();
    store_.reset();
    bus_.reset();
    if (!HasFailure()) std::filesystem::remove_all(dir_);
  }

  // The site's mosquitto on its own port, persistence on as at a site.
  bool StartSiteBroker() {
    const std::string run = dir_ + "/site";
    mkdir(run.c_str(), 0755);
    const std::string conf = run + "/mosquitto.conf";
    {
      std::ofstream out(conf);
      out << "listener " << kSitePort << " 127.0.0.1\nallow_anonymous true\n"
          << "persistence true\npersistence_location " << run << "/\n"
          << "log_dest file " << run << "/mosquitto.log\nlog_type all\n";
      if (geteuid() == 0) out << "user root\n";
    }
    if (!site_broker_.Start({"mosquitto", "-c", conf}, run + "/mosquitto.out")) return false;
    return WaitFor([] { return testsupport::PortOpen(kSitePort); }, kWaitMs);
  }
  bool StartSitelink(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {testsupport::BinaryPath("src/sitelink/sitelink"), "--outbox",
                                     outbox_};
    argv.insert(argv.end(), args.begin(), args.end());
    return sitelink_.Start(argv, dir_ + "/sitelink.out",
                           {"KXLOG_FILE=" + dir_ + "/sitelink.log", "KXLOG_LEVEL=1"});
  }
  // Starts sitelink with the site given and waits until it is online there.
  bool StartOnline(const std::string& camera) {
    return StartSitelink(
               {"--camera-id", camera, "--site", "127.0.0.1:" + std::to_string(kSitePort)}) &&
           site_.WaitStatus(camera, true, kWaitMs);
  }
  // A forwarded result, as the business server publishes it.
  void Result(const std::vector<std::string>& args) {
    dpctl::ResultMessage msg;
    std::string error;
    ASSERT_TRUE(dpctl::BuildResultMessage(args, &msg, &error)) << error;
    ASSERT_TRUE(
        peer_.Send("BUS_SIMULATOR_TRIGGER",
                   std::string(reinterpret_cast<const char*>(&msg.record), sizeof msg.record)));
  }
  bool WaitHeld(size_t n) {
    return WaitFor([&] { return OutboxRecords(outbox_).size() == n; }, kWaitMs);
  }
  // sitelink listens on the bus once it has asked for the device information.
  bool WaitListening() { return peer_.WaitMessage("SYS_GET_DEVICE_INFO", kWaitMs, nullptr); }

  std::string dir_, outbox_;
  std::unique_ptr<testsupport::Broker> bus_;
  std::unique_ptr<testsupport::Store> store_;
  platform::KvdbStore kv_;
  Child site_broker_;
  Child sitelink_;
  testsupport::BusPeer peer_;
  sitetest::SitePeer site_;
};

TEST_F(SitelinkTest, DeliversTheEventsOfBusResultsAndAcknowledgementsTrimTheOutbox) {
  ASSERT_TRUE(kv_.Set(kSiteKey, SiteSetting(1, "127.0.0.1", kSitePort)));
  ASSERT_TRUE(StartSitelink({}));
  // Camera id and address from the system service; nothing held yet.
  ASSERT_TRUE(site_.WaitStatus("CAMT0001", true, kWaitMs));
  siteproto::CameraStatus status = site_.LastStatus("CAMT0001")->status;
  EXPECT_EQ(status.addr, "10.77.0.9");
  EXPECT_EQ(status.next_seq, 1u);
  EXPECT_EQ(status.held, 0u);

  // Through the shell tool, as a person would.
  Child dpctl;
  ASSERT_TRUE(
      dpctl.Start({testsupport::BinaryPath("src/platform/dpctl"), "result", "--name",
                   "BUS_SIMULATOR_TRIGGER", "--space", "1", "--plate", kJing, "--status", "1"}));
  int st = dpctl.Wait(kWaitMs);
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  ASSERT_TRUE(site_.WaitSeqs(1, 3, kWaitMs));
  const std::vector<siteproto::EventBatch> batches = site_.Batches();
  EXPECT_EQ(batches[0].camera, "CAMT0001");
  EXPECT_EQ(batches[0].dropped_through, 0u);
  std::map<uint64_t, siteproto::SiteEvent> got = site_.BySeq();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].space, 1);
  EXPECT_EQ(got[1].state, 1);
  EXPECT_EQ(got[1].plate, kJing);
  EXPECT_GT(got[1].time_ms, 1700000000000);
  EXPECT_EQ(got[2].space, 2);
  EXPECT_EQ(got[2].state, 0);
  EXPECT_EQ(got[2].plate, "");
  EXPECT_EQ(got[3].space, 3);
  EXPECT_EQ(OutboxRecords(outbox_).size(), 3u);

  // The site stored 1-3: the outbox lets them go and its files with them.
  ASSERT_TRUE(site_.Ack("CAMT0001", 3));
  ASSERT_TRUE(WaitHeld(0));
  Result({"--space", "1", "--plate", kJing, "--status", "0"});
  ASSERT_TRUE(site_.WaitSeqs(4, 4, kWaitMs));
  EXPECT_EQ(site_.BySeq()[4].state, 0);
  EXPECT_EQ(site_.BySeq()[4].plate, kJing);  // the car that left
  EXPECT_EQ(site_.refused(), 0);
}

TEST_F(SitelinkTest, NothingIsSentWithoutASiteAddressUntilTheSettingNamesOne) {
  ASSERT_TRUE(StartSitelink({"--camera-id", "CAMT0002"}));
  ASSERT_TRUE(WaitListening());
  Result({"--space", "2", "--plate", "B12345", "--status", "1"});
  Result({"--space", "2", "--plate", "B12345", "--status", "1", "--space", "3", "--status", "1"});
  ASSERT_TRUE(WaitHeld(4));
  // Held durably, and no connection was ever made: no status, no batch.
  EXPECT_FALSE(site_.LastStatus("CAMT0002").has_value());
  EXPECT_TRUE(site_.Batches().empty());

  // A setting that is off changes nothing; one that names the site sends all.
  const std::string off = SiteSetting(0, "127.0.0.1", kSitePort);
  ASSERT_TRUE(kv_.Set(kSiteKey, off));
  ASSERT_TRUE(peer_.Send("SITE_CFG_CHANGED", off));
  const std::string on = SiteSetting(1, "127.0.0.1", kSitePort);
  ASSERT_TRUE(kv_.Set(kSiteKey, on));
  ASSERT_TRUE(peer_.Send("SITE_CFG_CHANGED", on));
  ASSERT_TRUE(site_.WaitSeqs(1, 4, kWaitMs));
  ASSERT_TRUE(site_.WaitStatus("CAMT0002", true, kWaitMs));
  EXPECT_EQ(site_.BySeq()[4].space, 3);
  EXPECT_EQ(site_.BySeq().size(), 4u);

  // Switched off again: the link goes (the will says offline), events stay.
  ASSERT_TRUE(kv_.Set(kSiteKey, off));
  ASSERT_TRUE(peer_.Send("SITE_CFG_CHANGED", off));
  ASSERT_TRUE(site_.WaitStatus("CAMT0002", false, kWaitMs));
  site_.Clear();
  Result({"--space", "2", "--status", "0", "--space", "3", "--status", "1"});
  ASSERT_TRUE(WaitHeld(5));
  EXPECT_TRUE(site_.Batches().empty());
}

TEST_F(SitelinkTest, SendsEverythingUnacknowledgedAgainAfterTheSiteBrokerRestarts) {
  ASSERT_TRUE(StartOnline("CAMT0003"));
  Result({"--space", "1", "--plate", "C1", "--status", "1"});
  Result({"--space", "1", "--plate", "C2", "--status", "1"});
  ASSERT_TRUE(site_.WaitSeqs(1, 4, kWaitMs));
  ASSERT_TRUE(site_.Ack("CAMT0003", 1));
  ASSERT_TRUE(WaitFor([&] { return StateAcked(outbox_) == 1; }, kWaitMs));

  site_broker_.Stop(SIGKILL);
  // Made while the site is away: kept.
  Result({"--space", "1", "--plate", "C2", "--status", "0"});
  ASSERT_TRUE(WaitHeld(5));
  site_.Clear();
  ASSERT_TRUE(StartSiteBroker());
  ASSERT_TRUE(site_.WaitSubscribed(kWaitMs));
  ASSERT_TRUE(site_.WaitSeqs(2, 5, kWaitMs));
  ASSERT_TRUE(site_.WaitStatus("CAMT0003", true, kWaitMs));
  EXPECT_EQ(site_.LastStatus("CAMT0003")->status.held, 4u);
  EXPECT_EQ(site_.LastStatus("CAMT0003")->status.next_seq, 6u);
  EXPECT_EQ(site_.BySeq().count(1), 0u);  // acknowledged before: not sent again
  EXPECT_EQ(site_.BySeq()[5].plate, "C2");
  ASSERT_TRUE(site_.Ack("CAMT0003", 5));
  ASSERT_TRUE(WaitHeld(0));
}

TEST_F(SitelinkTest, ConnectsOnceTheSiteBrokerComesUp) {
  site_.Disconnect();
  site_broker_.Stop(SIGKILL);
  ASSERT_TRUE(StartSitelink(
      {"--camera-id", "CAMT0009", "--site", "127.0.0.1:" + std::to_string(kSitePort)}));
  ASSERT_TRUE(WaitListening());
  Result({"--space", "3", "--plate", "H1", "--status", "1"});
  ASSERT_TRUE(WaitHeld(3));
  ASSERT_TRUE(StartSiteBroker());
  ASSERT_TRUE(site_.Connect(kSitePort));
  ASSERT_TRUE(site_.WaitSeqs(1, 3, kWaitMs));
  EXPECT_EQ(site_.BySeq()[3].plate, "H1");
  ASSERT_TRUE(site_.WaitStatus("CAMT0009", true, kWaitMs));
}

// Kill -9 of sitelink between results: every change becomes exactly one
// event, numbered on without a gap or a reuse, and a result that repeats the
// last state after the restart makes none.
TEST_F(SitelinkTest, NoLossAndNoRepeatAcrossKill9) {
  struct Change {
    std::vector<std::string> result;
    std::vector<std::string> events;  // "space:state:plate"
  };
  const std::vector<std::vector<Change>> runs = {
      {{{"--space", "1", "--plate", "D1", "--status", "1"}, {"1:1:D1", "2:0:", "3:0:"}},
       {{"--space", "1", "--plate", "D1", "--status", "1", "--space", "2", "--status", "1"},
        {"2:1:"}}},
      {{{"--space", "1", "--plate", "D1", "--status", "1", "--space", "2", "--status", "1"}, {}},
       {{"--space", "1", "--plate", "D9", "--status", "1", "--space", "2", "--status", "1"},
        {"1:1:D9"}}},
      {{{"--space", "1", "--plate", "D9", "--status", "1", "--space", "2", "--status", "1",
         "--space", "3", "--occupysplitline", "1"},
        {"3:3:"}}},
  };
  std::vector<std::string> expected;
  for (size_t run = 0; run < runs.size(); ++run) {
    SCOPED_TRACE(run);
    ASSERT_TRUE(StartOnline("CAMT0004"));
    for (const Change& c : runs[run]) {
      Result(c.result);
      expected.insert(expected.end(), c.events.begin(), c.events.end());
      ASSERT_TRUE(site_.WaitSeqs(1, expected.size(), kWaitMs));
    }
    if (run == 0) {
      ASSERT_TRUE(site_.Ack("CAMT0004", 2));
    }
    sitelink_.Stop(SIGKILL);
    ASSERT_TRUE(site_.WaitStatus("CAMT0004", false, kWaitMs));
  }
  std::vector<std::string> got;
  for (const auto& [seq, e] : site_.BySeq()) {
    got.push_back(std::to_string(e.space) + ":" + std::to_string(e.state) + ":" + e.plate);
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ(site_.BySeq().rbegin()->first, expected.size());
}

// Kill -9 in the middle of a stream of results (sitelink may be writing or
// publishing): what the outbox holds is numbered without a gap, the site gets
// all of it with the same content, and no change is made twice.
TEST_F(SitelinkTest, Kill9InTheMiddleOfAStreamLosesAndRepeatsNothingItHeld) {
  ASSERT_TRUE(StartOnline("CAMT0008"));
  for (int i = 0; i < 90; ++i) {
    const std::string space = std::to_string(i % 3 + 1);
    Result({"--space", space, "--plate", "G" + std::to_string(i % 7), "--status",
            std::to_string((i / 3) % 2)});
    if (i == 30 || i == 60) {
      sitelink_.Stop(SIGKILL);
      ASSERT_TRUE(StartOnline("CAMT0008"));
    }
  }
  // The last result is in the outbox once its space's state is there.
  ASSERT_TRUE(WaitFor(
      [&] {
        std::vector<siteproto::SiteEvent> held = OutboxRecords(outbox_);
        return !held.empty() && held.back().space == 3 && held.back().plate == "G5";
      },
      kWaitMs));
  const std::vector<siteproto::SiteEvent> held = OutboxRecords(outbox_);
  for (size_t i = 0; i < held.size(); ++i) ASSERT_EQ(held[i].seq, i + 1);
  ASSERT_TRUE(site_.WaitSeqs(1, held.size(), kWaitMs));
  std::map<uint64_t, siteproto::SiteEvent> got = site_.BySeq();
  std::map<int, siteproto::SiteEvent> last;
  for (const siteproto::SiteEvent& e : held) {
    SCOPED_TRACE(e.seq);
    EXPECT_EQ(got[e.seq], e);
    auto before = last.find(e.space);
    if (before != last.end()) {
      EXPECT_FALSE(before->second.state == e.state &&
                   (e.state != siteproto::kOccupied || before->second.plate == e.plate))
          << "seq " << e.seq << " repeats seq " << before->second.seq;
    }
    last[e.space] = e;
  }
}

TEST_F(SitelinkTest, TheLastWillMarksTheCameraOfflineForEveryone) {
  ASSERT_TRUE(StartOnline("CAMT0005"));
  EXPECT_TRUE(site_.LastStatus("CAMT0005")->status.online);
  sitelink_.Stop(SIGKILL);
  ASSERT_TRUE(site_.WaitStatus("CAMT0005", false, kWaitMs));
  // Retained: a site instance that comes later learns it at once.
  sitetest::SitePeer later;
  ASSERT_TRUE(later.Connect(kSitePort));
  ASSERT_TRUE(later.WaitStatus("CAMT0005", false, kWaitMs));
  EXPECT_TRUE(later.LastStatus("CAMT0005")->retained);
}

TEST_F(SitelinkTest, ResendFromAndAcknowledgementsQueuedWhileTheCameraWasAway) {
  ASSERT_TRUE(StartOnline("CAMT0006"));
  Result({"--space", "1", "--plate", "E1", "--status", "1"});
  Result({"--space", "1", "--plate", "E2", "--status", "1"});
  ASSERT_TRUE(site_.WaitSeqs(1, 4, kWaitMs));
  // The site saw a gap at 2: everything from 2 comes again.
  site_.Clear();
  ASSERT_TRUE(site_.Ack("CAMT0006", 1, 2));
  ASSERT_TRUE(site_.WaitSeqs(2, 4, kWaitMs));
  EXPECT_EQ(site_.BySeq().count(1), 0u);
  ASSERT_TRUE(WaitFor([&] { return StateAcked(outbox_) == 1; }, kWaitMs));

  // The session outlives the process: an acknowledgement sent while
  // sitelink is down reaches it when it is back.
  sitelink_.Stop(SIGKILL);
  ASSERT_TRUE(site_.WaitStatus("CAMT0006", false, kWaitMs));
  ASSERT_TRUE(site_.Ack("CAMT0006", 4));
  ASSERT_TRUE(StartOnline("CAMT0006"));
  ASSERT_TRUE(WaitHeld(0));
}

TEST_F(SitelinkTest, BadAcknowledgementsChangeNothing) {
  ASSERT_TRUE(StartOnline("CAMT0007"));
  Result({"--space", "1", "--plate", "F1", "--status", "1"});
  ASSERT_TRUE(site_.WaitSeqs(1, 3, kWaitMs));
  const std::string topic = siteproto::AckTopic("CAMT0007");
  const std::vector<std::string> bad = {
      "not json",
      "{}",
      "{\"ack\":\"3\"}",
      "{\"ack\":-1}",
      "[3]",
      "{\"ack\":999}",                                            // above every seq made
      "{\"ack\":3,\"pad\":\"" + std::string(20000, 'x') + "\"}",  // oversized
  };
  for (const std::string& payload : bad) {
    SCOPED_TRACE(payload.substr(0, 20));
    ASSERT_TRUE(site_.Publish(topic, payload));
  }
  // A good one after them is taken; sitelink never stopped.
  ASSERT_TRUE(site_.Ack("CAMT0007", 2));
  ASSERT_TRUE(WaitFor([&] { return StateAcked(outbox_) == 2; }, kWaitMs));
  EXPECT_EQ(OutboxRecords(outbox_).size(), 3u);
  EXPECT_TRUE(sitelink_.Running());
}

TEST_F(SitelinkTest, ASerialNumberThatIsNoValidIdIsRefused) {
  peer_.Answer("SYS_GET_DEVICE_INFO", DeviceInfo("bad id/1"));
  ASSERT_TRUE(StartSitelink({}));
  const int st = sitelink_.Wait(kWaitMs);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 2);
}

TEST_F(SitelinkTest, BadCommandLinesAreRefused) {
  const std::vector<std::vector<std::string>> cases = {
      {"--site", "nohost"}, {"--site", "h:0"}, {"--camera-id", "a/b"},
      {"--bogus", "1"},     {"--outbox"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    ASSERT_TRUE(StartSitelink(args));
    const int st = sitelink_.Wait(kWaitMs);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 2);
  }
}

}  // namespace
