// Baylink's logic over a scripted bus: what each operation sends, which reply
// counts for which request, and what reaches the user's callbacks. The real bus
// is exercised by the integration test; this one injects the faults it cannot
// produce on demand (late replies, oversized replies).
#include "baylink.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <string.h>

#include <deque>
#include <vector>

#include "base64.h"
#include "raw_dp_message.h"

namespace {

using opensdk::Baylink;

using testsupport::RawDpMessage;

class FakeBus : public opensdk::DpBus {
 public:
  struct Sent {
    std::string name, text;
    bool request;
  };
  struct Answer {
    std::string data;
    bool timeout;
  };

  int Init(const char*, unsigned short port) override { return port == 5291; }
  DpPollHandle CreatePollHandle(DpMsgCallback cb, void* user, DpStatusCallback status) override {
    msg_cb = cb;
    msg_user = user;
    status_cb = status;
    return this;
  }
  int HdlAddListenMessage(DpPollHandle, const char** names, int count) override {
    for (int i = 0; i < count; ++i) listened.push_back(names[i]);
    return 1;
  }
  int HdlReConnect(DpPollHandle) override { return ++reconnects, 1; }
  DpEvtLoop* GetEvtLoopFromPoll(DpPollHandle) override { return nullptr; }
  int PollDpMessage(DpPollHandle, int) override { return -1; }
  int SendDpMessage(const char* name, const char* data, int len) override {
    sent.push_back({name, std::string(data, len), false});
    return message_result;
  }
  // Answers from `answers` in order. A request that times out keeps its
  // callback; every later request first receives `late_reply` through it.
  int SendDpRequest(const char* name, const char* data, int len, DpMsgCallback cb, void* user,
                    int timeout_ms) override {
    EXPECT_EQ(timeout_ms, 3000);
    sent.push_back({name, std::string(data, len), true});
    for (const auto& old : timed_out) Call(old.first, old.second, 2, late_reply);
    Answer a = answers.empty() ? Answer{"", true} : answers.front();
    if (!answers.empty()) answers.pop_front();
    if (a.timeout) {
      timed_out.emplace_back(cb, user);
      Call(cb, user, DP_MSG_KIND_FAILED, "");
      return 0;
    }
    Call(cb, user, DP_MSG_KIND_REPLY, a.data);
    return 1;
  }
  void Stop() override {}

  void Call(DpMsgCallback cb, void* user, uint8_t kind, const std::string& data) {
    RawDpMessage m("dp/r/reply", data, kind);
    cb(this, m.get(), user);
  }
  void Deliver(const std::string& name, const std::string& data) {
    RawDpMessage m(name, data);
    msg_cb(this, m.get(), msg_user);
  }

  DpMsgCallback msg_cb = nullptr;
  void* msg_user = nullptr;
  DpStatusCallback status_cb = nullptr;
  std::vector<std::string> listened;
  int reconnects = 0;
  int message_result = 1;
  std::vector<Sent> sent;
  std::deque<Answer> answers;
  std::vector<std::pair<DpMsgCallback, void*>> timed_out;
  std::string late_reply;
};

class BaylinkTest : public ::testing::Test {
 protected:
  BaylinkTest() {
    auto bus = std::make_unique<FakeBus>();
    bus_ = bus.get();
    baylink_ = std::make_unique<Baylink>(std::move(bus));
    EXPECT_EQ(baylink_->Init(), 0);
  }
  std::string SentType(size_t i) {
    Json::Value v;
    Json::Reader().parse(bus_->sent.at(i).text, v);
    return v["type"].asString();
  }
  FakeBus* bus_;
  std::unique_ptr<Baylink> baylink_;
};

const char kOk[] = R"({"state":200,"error_msg":"All done"})";

std::string IpReply(const std::string& ip) {
  return R"({"state":200,"body":{"deviceip":")" + ip + R"("}})";
}

TEST_F(BaylinkTest, InitListensToResultsAndSerialBroadcasts) {
  EXPECT_EQ(bus_->listened,
            (std::vector<std::string>{"BUS_SIMULATOR_TRIGGER", "BUS_BROADCAST_MESSAGE"}));
  bus_->status_cb(bus_, DP_STATUS_CONNECTED, bus_->msg_user);
  EXPECT_EQ(bus_->reconnects, 0);
  bus_->status_cb(bus_, DP_STATUS_DISCONNECTED, bus_->msg_user);
  EXPECT_EQ(bus_->reconnects, 1);
  EXPECT_EQ(bus_->listened.size(), 4u);  // listened again after the reconnect
  EXPECT_EQ(baylink_->Poll(), -1);       // the bus loop ended
}

TEST_F(BaylinkTest, EachOperationUsesItsNameTypeAndKind) {
  KX_TM tm = {2024, 1, 2, 3, 4, 5};
  int a, b, c, d;
  char ip[17];
  const unsigned char bytes[] = {1, 2, 3};
  struct Case {
    std::function<int()> call;
    const char* name;
    const char* type;
    bool request;
  };
  const Case cases[] = {
      {[&] { return baylink_->SetRs485Cfg(9600, 0, 8, 1); }, "BUS_REQUEST_MESSAGE", "set_ttyio_cfg",
       true},
      {[&] { return baylink_->GetRs485Cfg(&a, &b, &c, &d); }, "BUS_REQUEST_MESSAGE",
       "get_ttyio_cfg", true},
      {[&] { return baylink_->WriteDataToRs485(bytes, 3); }, "BUS_BROADLISTEN_MESSAGE",
       "send_ttyio_data", false},
      {[&] { return baylink_->HaltOriginalSerialOutput(1); }, "BUS_BROADLISTEN_MESSAGE",
       "set_ttyio_halt", false},
      {[&] { return baylink_->ForceTrigger(); }, "AVS_REQUEST_MESSAGE", "avs_parking_trigger",
       false},
      {[&] { return baylink_->GetDevIP(ip); }, "SYS_REQUEST_MESSAGE", "get_device_net", true},
      {[&] { return baylink_->SetNetworkparam(nullptr, "255.0.0.0", nullptr, nullptr); },
       "SYS_REQUEST_MESSAGE", "set_device_net", true},
      {[&] { return baylink_->SetDevTime(&tm); }, "SYS_REQUEST_MESSAGE", "set_device_time", true},
      {[&] { return baylink_->RebootDev(); }, "BUS_REQUEST_MESSAGE", "cmd", true},
      {[&] { return baylink_->SetLedStatus(LED_INDEX_RESERVED); }, "BUS_REQUEST_MESSAGE",
       "set_dev_led", true},
      {[&] { return baylink_->SetCtrlMd1(1); }, "BUS_REQUEST_MESSAGE", "set_ctr_mdl", true},
      {[&] { return baylink_->GetCtrlMd1(&a); }, "BUS_REQUEST_MESSAGE", "get_ctr_mdl", true},
      {[&] { return baylink_->SetRecDisMdl(6); }, "AVS_REQUEST_MESSAGE", "set_rec_dis", true},
      {[&] { return baylink_->GetRecDisMdl(&a); }, "AVS_REQUEST_MESSAGE", "get_rec_dis", true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.type);
    bus_->sent.clear();
    bus_->answers = {{kOk, false}};
    bus_->message_result = 1;
    int result = k.call();
    ASSERT_EQ(bus_->sent.size(), 1u);
    EXPECT_EQ(bus_->sent[0].name, k.name);
    EXPECT_EQ(SentType(0), k.type);
    EXPECT_EQ(bus_->sent[0].request, k.request);
    if (!k.request) {
      EXPECT_EQ(result, 0);
      bus_->message_result = 0;  // the bus refused the message
      EXPECT_EQ(k.call(), -1);
    }
  }
}

TEST_F(BaylinkTest, RefusedArgumentsSendNothing) {
  const std::function<int()> calls[] = {
      [&] { return baylink_->SetLedStatus(static_cast<LED_INDEX>(9)); },
      [&] { return baylink_->SetLedStatus(static_cast<LED_INDEX>(-1)); },
      [&] { return baylink_->SetCtrlMd1(2); },
      [&] { return baylink_->SetCtrlMd1(-1); },
      [&] { return baylink_->SetRecDisMdl(7); },
      [&] { return baylink_->SetRecDisMdl(-1); },
      [&] { return baylink_->SetNetworkparam(nullptr, nullptr, nullptr, nullptr); },
      [&] { return baylink_->SetDevTime(nullptr); },
      [&] { return baylink_->GetDevIP(nullptr); },
      [&] { return baylink_->GetCtrlMd1(nullptr); },
      [&] { return baylink_->WriteDataToRs485(nullptr, 4); },
  };
  int i = 0;
  for (const auto& call : calls) {
    SCOPED_TRACE(i++);
    EXPECT_EQ(call(), -1);
    EXPECT_TRUE(bus_->sent.empty());
  }
}

TEST_F(BaylinkTest, AReplyCountsOnlyForTheRequestWaitingForIt) {
  char ip[17] = "";
  bus_->late_reply = IpReply("10.0.0.2");  // sent by the peer after the 2nd request gave up
  bus_->answers = {
      {IpReply("10.0.0.1"), false}, {"", true}, {IpReply("10.0.0.3"), false}, {"", true}};
  EXPECT_EQ(baylink_->GetDevIP(ip), 0);
  EXPECT_STREQ(ip, "10.0.0.1");
  EXPECT_EQ(baylink_->GetDevIP(ip), -1);  // time-out despite the earlier reply in the buffer
  EXPECT_EQ(baylink_->GetDevIP(ip), 0);   // the late reply arrives first and is dropped
  EXPECT_STREQ(ip, "10.0.0.3");
  EXPECT_EQ(baylink_->GetDevIP(ip), -1);  // only late replies arrive: still a time-out
  EXPECT_STREQ(ip, "10.0.0.3");
}

TEST_F(BaylinkTest, RepliesOfMoreThan2048BytesCountAsNone) {
  auto padded = [](size_t size) {
    std::string s = R"({"state":200,"pad":")";
    s += std::string(size - s.size() - 2, 'x');
    return s + "\"}";
  };
  const struct {
    size_t size;
    int result;
  } cases[] = {{2048, 0}, {2049, -1}, {4, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    bus_->answers = {{c.size == 4 ? std::string(4, '\0') : padded(c.size), false}};
    EXPECT_EQ(baylink_->SetCtrlMd1(0), c.result);
  }
}

TEST_F(BaylinkTest, NetworkBodyCarriesOnlyTheGivenMembers) {
  bus_->answers = {{kOk, false}};
  ASSERT_EQ(baylink_->SetNetworkparam(nullptr, nullptr, "192.168.1.1", nullptr), 0);
  Json::Value v;
  ASSERT_TRUE(Json::Reader().parse(bus_->sent.at(0).text, v));
  EXPECT_EQ(v["body"].getMemberNames(), std::vector<std::string>{"gateway"});
  EXPECT_EQ(v["body"]["gateway"], "192.168.1.1");
}

struct Received {
  std::vector<PGS_Parking_Result_Param> results;
  std::vector<std::string> chunks;
};

void OnResult(const PGS_Parking_Result_Param* r, void* user) {
  static_cast<Received*>(user)->results.push_back(*r);
}

void OnSerial(void* data, int length, void* user) {
  static_cast<Received*>(user)->chunks.emplace_back(static_cast<char*>(data), length);
}

std::string SerialBroadcast(const std::string& bytes, int announced) {
  std::string b64;
  kxbase::Base64::EncodeFromArray(bytes.data(), bytes.size(), &b64);
  return R"({"type":"ttyio_data_bro","body":{"ttyionum":2,"data":")" + b64 + R"(","data_len":)" +
         std::to_string(announced) + "}}";
}

TEST_F(BaylinkTest, ResultsOfExactly968BytesReachTheCallbackConverted) {
  KX_Parking_Result_Param rec{};
  strcpy(rec.spaces[1].license,
         "\xd4\xc1"
         "A12345");
  strcpy(rec.spaces[1].parkingframename, "P2");
  rec.spaces[1].parkingstatus = 1;
  strcpy(rec.imagePath, "/tmp/full.jpg");
  std::string raw(reinterpret_cast<const char*>(&rec), sizeof rec);
  Received got;
  bus_->Deliver("BUS_SIMULATOR_TRIGGER", raw);  // no callback yet: dropped
  baylink_->SetPgsResultCallBack(OnResult, &got);
  const struct {
    std::string data;
    size_t delivered;
  } cases[] = {{raw.substr(0, 967), 0}, {raw + "x", 0}, {raw, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data.size());
    got.results.clear();
    bus_->Deliver("BUS_SIMULATOR_TRIGGER", c.data);
    ASSERT_EQ(got.results.size(), c.delivered);
  }
  const PGS_Parking_Result_Param& r = got.results[0];
  EXPECT_EQ(r.count, 3);
  EXPECT_STREQ(r.spaces[1].license,
               "\xd4\xc1"
               "A12345");
  EXPECT_STREQ(r.spaces[1].parkingframename, "P2");
  EXPECT_EQ(r.spaces[1].parkingstatus, 1);
  EXPECT_STREQ(r.imagePath, "/tmp/full.jpg");
  bus_->Deliver("BUS_BROADCAST_MESSAGE", raw);  // wrong name for a result
  EXPECT_EQ(got.results.size(), 1u);
}

TEST_F(BaylinkTest, SerialChunksAreBoundedByBufferAnnouncementAndData) {
  Received got;
  baylink_->SetPgsTtyioDataCallBack(OnSerial, &got);
  std::string data2000(2000, '\0');
  for (size_t i = 0; i < data2000.size(); ++i) data2000[i] = static_cast<char>(i * 7);
  const struct {
    std::string text;
    std::string expected;  // empty: the callback is not called
  } cases[] = {
      {SerialBroadcast(data2000, 2000), data2000.substr(0, 1024)},
      {SerialBroadcast("abcdef", 4), "abcd"},
      {SerialBroadcast("abc", 10), "abc"},
      {SerialBroadcast("abc", -1), ""},
      {SerialBroadcast("abc", 0), ""},
      {R"({"type":"framestatus_changed","body":{"data":"YWJj","data_len":3}})", ""},
      {"garbage", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    got.chunks.clear();
    bus_->Deliver("BUS_BROADCAST_MESSAGE", c.text);
    if (c.expected.empty()) {
      EXPECT_TRUE(got.chunks.empty());
    } else {
      ASSERT_EQ(got.chunks.size(), 1u);
      EXPECT_EQ(got.chunks[0], c.expected);
    }
  }
}

TEST(BaylinkConversion, EntriesThreeToFiveZeroCountThreeTextsBounded) {
  KX_Parking_Result_Param in;
  memset(&in, 0x41, sizeof in);  // no NUL anywhere: every text fills its field
  PGS_Parking_Result_Param out;
  memset(&out, 0xEE, sizeof out);
  Baylink::BusResToPgsRes(&in, &out);
  EXPECT_EQ(out.count, 3);
  const struct {
    const char* field;
    const char* text;
    size_t size;
  } texts[] = {
      {"license", out.spaces[0].license, sizeof out.spaces[0].license},
      {"parkingframename", out.spaces[1].parkingframename, sizeof out.spaces[1].parkingframename},
      {"imageSmallPath", out.spaces[2].imageSmallPath, sizeof out.spaces[2].imageSmallPath},
      {"imagePath", out.imagePath, sizeof out.imagePath},
  };
  for (const auto& t : texts) {
    SCOPED_TRACE(t.field);
    EXPECT_EQ(std::string(t.text, t.size), std::string(t.size, 'A'));  // whole, no NUL
  }
  const unsigned char* tail = reinterpret_cast<const unsigned char*>(&out.spaces[3]);
  for (size_t i = 0; i < 3 * sizeof(PGS_Parking_Result); ++i) ASSERT_EQ(tail[i], 0) << i;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(out.spaces[i].reserved[0] | out.spaces[i].reserved[1], 0);
}

}  // namespace
