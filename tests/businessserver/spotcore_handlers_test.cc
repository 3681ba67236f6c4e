// The business server's bus handlers over FakeBus and FakeStore: requests go
// in as the bus client would hand them over, replies, broadcasts and stored
// settings are read back. LED registers are in memory; no broker, no store
// service, no serial port.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "business_server.h"
#include "business_server_test_peer.h"
#include "device_sdk.h"
#include "fake_bus.h"
#include "fake_clock.h"
#include "fake_store.h"
#include "json_text.h"
#include "memory_register_block.h"
#include "result_record.h"

namespace businessserver {
namespace {

using platform_testing::FakeStore;
using testsupport::ResultBytes;
using testsupport::SpaceFields;

class RecordingShell : public platform::ShellRunner {
 public:
  void Run(const std::string& command) override { lines.push_back(command); }
  void Sleep(unsigned int) override {}
  std::vector<std::string> lines;
};

Json::Value Parse(const std::string& text) {
  Json::Value v;
  EXPECT_TRUE(ParseJson(text.data(), text.size(), &v)) << text;
  return v;
}

std::string Request(const std::string& type, const Json::Value& body = Json::Value()) {
  Json::Value request;
  request["type"] = type;
  if (!body.isNull()) request["body"] = body;
  return StyledJson(request);
}

// A FakeStore whose writes can also go unconfirmed: the store answers, but
// the writer gets no reply (applied or not), as after a lost reply.
class UnsureStore : public FakeStore {
 public:
  enum class Writes { kConfirmed, kAppliedUnconfirmed, kLostUnconfirmed };
  bool Set(std::string_view key, std::string_view value) override {
    if (writes_ == Writes::kLostUnconfirmed) return false;
    const bool stored = FakeStore::Set(key, value);
    return stored && writes_ == Writes::kConfirmed;
  }
  void set_writes(Writes writes) { writes_ = writes; }

 private:
  Writes writes_ = Writes::kConfirmed;
};

BusinessServer::Options OptionsWithClock(platform::Clock* clock) {
  BusinessServer::Options options;
  options.clock = clock;
  return options;
}

class SpotcoreHandlersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opener = [this](uint64_t phys, size_t size) -> std::shared_ptr<platform::RegisterBlock> {
      if (phys == LedControl::kGpioBase) return gpio_;
      return std::make_shared<platform::MemoryRegisterBlock>(size);
    };
    auto sdk = std::make_shared<DeviceSdk>(std::make_shared<LedControl>(opener));
    sdk->InitLed();
    peer_.SetDeviceSdk(sdk);
    peer_.SetShell(shell_);
  }
  // Start-up over the store as the test left it; forgets what start-up sent.
  void Start() {
    peer_.StartServices();
    bus_.ClearRecords();
  }
  Json::Value Ask(const std::string& type, const Json::Value& body = Json::Value(),
                  const char* name = "BUS_REQUEST_MESSAGE") {
    return AskRaw(name, Request(type, body));
  }
  Json::Value AskRaw(const char* name, const std::string& data) {
    std::string text;
    EXPECT_TRUE(bus_.Ask(name, data, &text)) << data;
    return Parse(text);
  }
  // The "BUS_BROADCAST_MESSAGE" documents of `type` sent so far.
  std::vector<Json::Value> Broadcasts(const std::string& type) {
    std::vector<Json::Value> out;
    for (const std::string& text : bus_.SentOn("BUS_BROADCAST_MESSAGE")) {
      Json::Value v = Parse(text);
      if (v["type"] == type) out.push_back(v);
    }
    return out;
  }
  uint32_t Led() { return gpio_->Peek(LedControl::kGpioData); }
  std::string Stored(const SettingKey& key) {
    return store_.Value(std::string(key.name, static_cast<size_t>(key.len)));
  }
  static Json::Value Body(const char* text) { return Parse(text); }

  std::shared_ptr<platform::MemoryRegisterBlock> gpio_ =
      std::make_shared<platform::MemoryRegisterBlock>(LedControl::kGpioSize);
  std::shared_ptr<RecordingShell> shell_ = std::make_shared<RecordingShell>();
  platform_testing::FakeBus bus_;
  UnsureStore store_;
  platform_testing::FakeClock clock_{1000};
  BusinessServer server_{bus_, store_, OptionsWithClock(&clock_)};
  BusinessServerTestPeer peer_{server_};
};

TEST_F(SpotcoreHandlersTest, ListensToTheNamesOfItsTableAndReconnectsOnALoss) {
  Start();
  EXPECT_EQ(bus_.listened(),
            (std::vector<std::string>{"AVS_SIMULATOR_TRIGGER", "AVS_PARK_RECT_CHANGE",
                                      "BUS_BROADLISTEN_MESSAGE", "SYS_DEVICE_NAME_CHANGED",
                                      "HTTP_BROADCAST_MESSAGE_ROOT", "BUS_REQUEST_MESSAGE",
                                      "BUS_EXT_REQUEST_MESSAGE", "BUS_NET_PUSH"}));
  bus_.ReportStatus(DP_STATUS_CONNECTED);
  EXPECT_EQ(bus_.reconnects(), 0);
  bus_.ReportStatus(DP_STATUS_DISCONNECTED);
  EXPECT_EQ(bus_.reconnects(), 1);
}

TEST_F(SpotcoreHandlersTest, ConfigCommandsAnswerWithTheirState) {
  Start();
  struct Case {
    std::string data;
    int state;
    const char* error_msg;
  };
  const Case cases[] = {
      {"", 401, "request data is Error"},
      {"{not json", 402, "request data is not json"},
      {Request("no_such_type"), 403, "error type"},
      {Request("set_ibc_conntime"), 200, "All done"},
      {Request("set_ctr_mdl", Body(R"({"model": 2})")), 404, "set error"},
      {Request("set_dev_led", Body(R"({"led": 2})")), 404, "set error"},  // model 0
      {Request("set_dev_pos", Body(R"({"pos": 4})")), 404, "set error"},
      {Request("set_parking_color_cfg", Body(R"({"externalcontrol_enable": "x"})")), 404,
       "set error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    const Json::Value reply = AskRaw("BUS_REQUEST_MESSAGE", c.data);
    EXPECT_EQ(reply["state"].asInt(), c.state);
    EXPECT_EQ(reply["error_msg"].asString(), c.error_msg);
  }
  EXPECT_EQ(bus_.replies().size(), std::size(cases));
}

TEST_F(SpotcoreHandlersTest, SettingsAreStoredAsSentAndReadBack) {
  Start();
  struct Case {
    const char* set;
    const char* get;
    const SettingKey* key;
    const char* body;
  };
  const Case cases[] = {
      {"set_parking_reserve_cfg", "get_parking_reserve_cfg", &keys::kParkingReserve,
       R"({"reservecfg": {"reservenum": 0}})"},
      {"set_enc_cfg", "get_enc_cfg", &keys::kEncCfg, R"({"level": 1, "data": "", "data_len": 0})"},
      {"set_ttyio_cfg", "get_ttyio_cfg", &keys::kTtyio,
       R"({"ttyionum": 2, "baudrate": 9600, "checkbit": 0, "databit": 8, "stopbit": 1})"},
      {"set_ctr_mdl", "get_ctr_mdl", &keys::kDevCtrlMdl, R"({"model": 1})"},
      {"set_dev_pos", "get_dev_pos", &keys::kDevPos, R"({"pos": 2})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    const Json::Value body = Body(c.body);
    EXPECT_EQ(Ask(c.set, body)["state"].asInt(), 200);
    EXPECT_EQ(Stored(*c.key), StyledJson(body));
    const Json::Value read = Ask(c.get);
    EXPECT_EQ(read["state"].asInt(), 200);
    EXPECT_EQ(read["type"].asString(), c.get);
    EXPECT_EQ(read["body"], body);
  }
}

TEST_F(SpotcoreHandlersTest, AMissingSettingIsAnsweredAndStoredAsItsDefault) {
  Start();
  store_.data().clear();
  size_t len = 0;
  const char* text = DefaultDocument(keys::kIbcId.default_no, &len);
  const Json::Value read = Ask("get_ibc_id");
  EXPECT_EQ(read["state"].asInt(), 200);
  EXPECT_EQ(read["body"], Parse(std::string(text, len)));
  EXPECT_EQ(Stored(keys::kIbcId), std::string(text, len));
}

TEST_F(SpotcoreHandlersTest, AStoreThatFailsGivesSetErrorAndWritesNothing) {
  Start();
  struct Case {
    const char* what;
    FakeStore::Mode mode;
    bool writes_fail;
    int timeouts;
  };
  const Case cases[] = {
      {"writes refused", FakeStore::Mode::kUp, true, 0},
      {"store down", FakeStore::Mode::kFailing, false, 0},
      // Each unconfirmed write is read back once.
      {"store hangs", FakeStore::Mode::kHanging, false, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store_.data().clear();
    store_.set_mode(c.mode);
    store_.set_writes_fail(c.writes_fail);
    const int timeouts = store_.timeouts();
    EXPECT_EQ(Ask("set_parking_reserve_cfg", Body(R"({"a": 1})"))["state"].asInt(), 404);
    EXPECT_EQ(Ask("set_enc_cfg", Body(R"({"level": 0})"))["state"].asInt(), 404);
    // A read that finds the store unreachable never answers the default.
    EXPECT_EQ(Ask("get_dev_pos")["state"].asInt(), c.writes_fail ? 200 : 404);
    EXPECT_TRUE(store_.data().empty());
    EXPECT_EQ(store_.timeouts() - timeouts, c.timeouts);
  }
}

TEST_F(SpotcoreHandlersTest, AnUnconfirmedWriteIsAnsweredByWhatTheStoreHolds) {
  Start();
  const std::string old_doc = R"({"old": 1})";
  const std::string key(keys::kParkingReserve.view());
  struct Case {
    const char* what;
    UnsureStore::Writes writes;
    int state;
    bool new_doc_stored;
  };
  const Case cases[] = {
      {"confirmed", UnsureStore::Writes::kConfirmed, 200, true},
      {"applied, reply lost", UnsureStore::Writes::kAppliedUnconfirmed, 200, true},
      {"not applied, reply lost", UnsureStore::Writes::kLostUnconfirmed, 404, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store_.data()[key] = old_doc;
    store_.set_writes(c.writes);
    const std::string request = Request("set_parking_reserve_cfg", Body(R"({"a": 2})"));
    EXPECT_EQ(AskRaw("BUS_REQUEST_MESSAGE", request)["state"].asInt(), c.state);
    EXPECT_EQ(store_.Value(key) != old_doc, c.new_doc_stored) << store_.Value(key);
  }
}

TEST_F(SpotcoreHandlersTest, StartUpOnAStoreThatIsDownRetriesOnceItAnswers) {
  store_.set_mode(FakeStore::Mode::kFailing);
  Start();
  EXPECT_TRUE(peer_.settings_unread());
  EXPECT_TRUE(store_.data().empty());
  store_.set_mode(FakeStore::Mode::kUp);
  store_.data()[std::string(keys::kDevCtrlMdl.view())] = R"({"model": 1})";
  peer_.Tick();
  EXPECT_FALSE(peer_.settings_unread());
  EXPECT_EQ(peer_.ctrl_model(), 1u);
}

TEST_F(SpotcoreHandlersTest, ResultsSetTheDeviceStateTheLedAndTheForwardedRecord) {
  Start();
  const SpaceFields free{1, 0}, occupied{1, 1}, disabled{0, 0};
  struct Case {
    const char* what;
    std::string result;
    int state;
    uint32_t led;
    size_t changes;
  };
  const Case cases[] = {
      {"every space occupied", ResultBytes(occupied, occupied, occupied), 1, 0x04, 1},
      {"occupied again", ResultBytes(occupied, occupied, occupied), 1, 0x04, 0},
      {"split line", ResultBytes(free, {1, 0, 1}, free), 3, 0xFF, 1},
      {"one space free", ResultBytes(occupied, occupied, free), 0, 0x08, 1},
      {"no space enabled", ResultBytes(disabled, disabled, disabled), 1, 0x04, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bus_.ClearRecords();
    ASSERT_TRUE(bus_.Deliver("AVS_SIMULATOR_TRIGGER", c.result));
    EXPECT_EQ(Led(), c.led);
    EXPECT_EQ(Ask("get_device_frame_status")["body"]["frame_status"].asInt(), c.state);
    EXPECT_EQ(Broadcasts("framestatus_changed").size(), c.changes);
  }
  // The last triggered result is forwarded, and answered in binary.
  const std::vector<std::string> forwarded = bus_.SentOn("BUS_SIMULATOR_TRIGGER");
  ASSERT_FALSE(forwarded.empty());
  std::string latest;
  ASSERT_TRUE(bus_.Ask("BUS_REQUEST_MESSAGE", Request("get_latest_ivsresult"), &latest));
  EXPECT_EQ(latest, forwarded.back());
  EXPECT_EQ(latest.size(), sizeof(KX_Parking_Result_Param_Bus));
}

TEST_F(SpotcoreHandlersTest, ExternalControlIsAnsweredByTheColourSetting) {
  Start();
  struct Case {
    const char* type;
    int enabled;  // "externalcontrol_enable" of the colour setting
    int state;
  };
  const Case cases[] = {
      {"check_controled_device", 0, 405},
      {"check_controled_device", 1, 200},
      {"external_control_framestatus", 0, 405},
      {"external_control_framestatus", 1, 200},
      {"no_such_type", 1, 403},
  };
  size_t len = 0;
  const char* colours = DefaultDocument(keys::kLedColor.default_no, &len);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " enabled " + std::to_string(c.enabled));
    Json::Value cfg = Parse(std::string(colours, len));
    cfg["externalcontrol_enable"] = c.enabled;
    ASSERT_EQ(Ask("set_parking_color_cfg", cfg)["state"].asInt(), 200);
    const Json::Value reply =
        Ask(c.type, Body(R"({"ip": "10.0.0.9", "frame_status": 3})"), "BUS_EXT_REQUEST_MESSAGE");
    EXPECT_EQ(reply["state"].asInt(), c.state);
    EXPECT_EQ(reply["type"].asString(), c.type);
  }
  // The last enabled external state drives the LED (alarm: all colours).
  EXPECT_EQ(Led(), 0xFFu);
}

TEST_F(SpotcoreHandlersTest, ControlledDeviceLogRecordsEachNewCommandOnce) {
  Start();
  struct Case {
    const char* ip;
    int status;
    size_t logs;
  };
  const Case cases[] = {
      {"10.0.0.1", 1, 1}, {"10.0.0.1", 1, 1}, {"10.0.0.1", 2, 2}, {"10.0.0.2", 2, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ip) + " " + std::to_string(c.status));
    Json::Value body;
    body["ip"] = c.ip;
    body["frame_status"] = c.status;
    Ask("external_control_framestatus", body, "BUS_EXT_REQUEST_MESSAGE");
    const Json::Value log = Ask("quary_controled_log")["body"];
    ASSERT_EQ(log["logs"].size(), c.logs);
    EXPECT_EQ(log["logs"][static_cast<int>(c.logs) - 1]["log_ip"].asString(), c.ip);
    // Written through, under the key without its NUL.
    EXPECT_EQ(Parse(store_.Value("device_controled_log_value")), log);
  }
}

TEST_F(SpotcoreHandlersTest, SerialRowsApplyAndStoreTheirSettings) {
  Start();
  size_t len = 0;
  const char* layout = DefaultDocument(keys::kRs485Pro.default_no, &len);
  ASSERT_EQ(Stored(keys::kRs485Pro), std::string(layout, len));
  // A refused layout is answered 404 and the stored one stays.
  EXPECT_EQ(Ask("set_rs485pro_cfg", Body(R"({"pro_cfg": 5})"))["state"].asInt(), 404);
  EXPECT_EQ(Stored(keys::kRs485Pro), std::string(layout, len));
  // A line document of the wrong kinds is replaced by the default.
  EXPECT_EQ(Ask("set_ttyio_cfg", Body(R"({"baudrate": "fast"})"))["state"].asInt(), 200);
  size_t line_len = 0;
  const char* line = DefaultDocument(keys::kTtyio.default_no, &line_len);
  EXPECT_EQ(Stored(keys::kTtyio), std::string(line, line_len));
  // One-way: the halt flag.
  ASSERT_TRUE(
      bus_.Deliver("BUS_BROADLISTEN_MESSAGE", Request("set_ttyio_halt", Body(R"({"halt": 1})"))));
  EXPECT_EQ(peer_.ttyio_halt(), 1);
  EXPECT_EQ(bus_.replies().size(), 2u);  // the one-way message is not answered
}

TEST_F(SpotcoreHandlersTest, BeaconRowsStoreOnlyWhatTheModuleTook) {
  Start();
  store_.data().clear();
  struct Case {
    const char* type;
    const char* body;
    int state;
  };
  // No module is attached: every command the module must take fails.
  const Case cases[] = {
      {"set_ibc_name", R"({"name": "sixteen-bytes-xx"})", 404},
      {"set_ibc_broper", R"({"time": 123})", 404},
      {"set_ibc_pow", R"({"power": 99})", 404},
      {"set_ibc_txp", R"({"power": 0})", 404},
      {"set_ibc_id", R"({})", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(Ask(c.type, Body(c.body))["state"].asInt(), c.state);
  }
  EXPECT_TRUE(store_.data().empty());
}

TEST_F(SpotcoreHandlersTest, NetPushReportsCountInTheTotalsAndAreBroadcast) {
  Start();
  const Json::Value before = Ask("get_frame_status")["body"];
  ASSERT_TRUE(
      bus_.Deliver("BUS_NET_PUSH", R"({"s_addr": 335653056, "pos": 1, "totle": 10, "free": 4})"));
  const Json::Value after = Ask("get_frame_status")["body"];
  EXPECT_EQ(after["totle"].asUInt(), before["totle"].asUInt() + 10);
  EXPECT_EQ(after["free"].asUInt(), before["free"].asUInt() + 4);
  EXPECT_EQ(Ask("get_net_status")["body"].size(), 10u);
  bus_.ClearRecords();
  ASSERT_TRUE(bus_.Deliver("HTTP_BROADCAST_MESSAGE_ROOT", "{}"));
  const std::vector<Json::Value> frames = Broadcasts("frame_changed");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0]["body"]["totle"], after["totle"]);
}

std::string Report(uint32_t addr, uint32_t free) {
  return R"({"s_addr": )" + std::to_string(addr) + R"(, "pos": 0, "totle": 50, "free": )" +
         std::to_string(free) + "}";
}

// Each report that is processed changes the totals and is broadcast once.
TEST_F(SpotcoreHandlersTest, NetPushReportsAreLimitedPerSenderAndCopiesNotRebroadcast) {
  Start();
  constexpr uint32_t kA = 335653056, kB = 335653057;
  const int per_second = ReportLimiter::kPerSenderPerSecond;
  struct Case {
    const char* what;
    uint32_t addr;
    int reports;      // sent back to back, each with a new free count
    bool same;        // all equal to the sender's previous report instead
    int64_t advance;  // ms on the clock before they are sent
    size_t broadcasts;
  };
  const Case cases[] = {
      {"a flood from one sender", kA, 3 * per_second, false, 0, size_t(per_second)},
      {"another sender keeps its own share", kB, 1, false, 0, 1},
      {"the next second", kA, 1, false, 1000, 1},
      {"copies of the last report", kA, 3, true, 1000, 0},
  };
  uint32_t free = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clock_.Advance(c.advance);
    bus_.ClearRecords();
    for (int i = 0; i < c.reports; ++i) {
      if (!c.same) ++free;
      ASSERT_TRUE(bus_.Deliver("BUS_NET_PUSH", Report(c.addr, free)));
    }
    EXPECT_EQ(Broadcasts("frame_changed").size(), c.broadcasts);
  }
  // A copy whose entry was reset is processed again.
  peer_.net_push().ClearLists();
  clock_.Advance(1000);
  bus_.ClearRecords();
  ASSERT_TRUE(bus_.Deliver("BUS_NET_PUSH", Report(kA, free)));
  EXPECT_EQ(Broadcasts("frame_changed").size(), 1u);
}

TEST(ReportLimiterTest, AllSendersTogetherShareOneRate) {
  ReportLimiter limiter;
  const uint32_t total = ReportLimiter::kTotalPerSecond;
  using Verdict = ReportLimiter::Verdict;
  for (uint32_t sender = 1; sender <= total; ++sender) {
    ASSERT_EQ(limiter.Admit(sender, "r", 0), Verdict::kProcess) << sender;
  }
  struct Case {
    const char* what;
    uint32_t sender;
    int64_t now_ms;
    Verdict verdict;
  };
  const Case cases[] = {
      {"a new sender over the shared rate", total + 1, 999, Verdict::kDropped},
      {"a known sender over the shared rate", 1, 999, Verdict::kDropped},
      {"the next second", total + 1, 1000, Verdict::kProcess},
      {"a copy of a sender's last report", 1, 1000, Verdict::kRepeat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(limiter.Admit(c.sender, "r", c.now_ms), c.verdict);
  }
  EXPECT_EQ(limiter.dropped(), 2u);
}

TEST_F(SpotcoreHandlersTest, CommandLineAndDeviceCheckRows) {
  Start();
  EXPECT_EQ(Ask("cmd", Body(R"({"cmdline": "echo hi"})"))["state"].asInt(), 200);
  EXPECT_EQ(shell_->lines, (std::vector<std::string>{"echo hi"}));
  EXPECT_EQ(Ask("check_dev", Body(R"({"led": 2, "time": 0})"))["state"].asInt(), 200);
  EXPECT_TRUE(peer_.check_dev_active());
  bus_.Poll(0);  // the check of 0 seconds ends at the next poll
  EXPECT_FALSE(peer_.check_dev_active());
}

}  // namespace
}  // namespace businessserver
