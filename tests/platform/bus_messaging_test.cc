// Messages, requests and replies between this process and dpctl peers,
// through the real broker.
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "bus_fixture.h"

namespace bustest {
namespace {

using testsupport::Child;

std::string Record968() {
  std::string rec(968, '\0');
  for (size_t i = 0; i < rec.size(); i += 3) rec[i] = static_cast<char>(i & 0xFF);
  return rec;
}

TEST_F(BusFixture, OneWayMessageReachesEveryListener) {
  Child* a = StartDpctl({"listen", "-n", "1", "BUS_BROADCAST_MESSAGE"});
  Child* b = StartDpctl({"listen", "-n", "1", "BUS_BROADCAST_MESSAGE"});
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(Listen({"BUS_BROADCAST_MESSAGE"}));
  const std::string text = "{\"type\":\"ttyio_data_bro\"}";
  ASSERT_EQ(DpClient_SendDpMessage("BUS_BROADCAST_MESSAGE", 0, text.data(),
                                   static_cast<int>(text.size())),
            1);
  ASSERT_TRUE(PollUntil([&] { return received_.size() == 1; }));
  EXPECT_EQ(received_[0].name, "BUS_BROADCAST_MESSAGE");
  EXPECT_EQ(received_[0].kind, DP_MSG_KIND_NORMAL);
  EXPECT_EQ(received_[0].data, text);
  EXPECT_TRUE(received_[0].well_formed);
  for (Child* peer : {a, b}) {
    ASSERT_TRUE(PollUntil([peer] { return !peer->Running(); }));
    std::string expected =
        "BUS_BROADCAST_MESSAGE message id=0 size=" + std::to_string(text.size()) + "\n" + text;
    EXPECT_NE(Output(peer).find(expected + "\n"), std::string::npos) << Output(peer);
  }
}

TEST_F(BusFixture, RequestGetsTheResponderReply) {
  ASSERT_TRUE(StartDpctl({"serve", "ECHO"}));
  struct Case {
    const char* label;
    std::string data;
  };
  const Case cases[] = {
      {"json", "{\"type\" : \"get_parking_color_cfg\"}"},
      {"empty", ""},
      {"binary record", Record968()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ReplySlot slot;
    EXPECT_EQ(
        DpClient_SendDpRequest("ECHO", 0, c.data.empty() ? nullptr : c.data.data(),
                               static_cast<int>(c.data.size()), ReplySlot::Callback, &slot, 3000),
        1);
    ASSERT_EQ(slot.calls, 1) << "the reply callback runs before the call returns";
    EXPECT_EQ(slot.reply.kind, DP_MSG_KIND_REPLY);
    EXPECT_EQ(slot.reply.name, "ECHO");
    EXPECT_EQ(slot.reply.data, c.data);
    EXPECT_TRUE(slot.reply.well_formed);
  }
  // A request without a reply callback still waits for its reply.
  EXPECT_EQ(DpClient_SendDpRequest("ECHO", 0, "x", 1, nullptr, nullptr, 3000), 1);
}

TEST_F(BusFixture, FirstOfTwoRepliesCountsTheOtherIsDropped) {
  ASSERT_TRUE(StartDpctl({"serve", "-r", "A", "REQ", "PING_A"}));
  ASSERT_TRUE(StartDpctl({"serve", "-r", "B", "REQ", "PING_B"}));
  ReplySlot first;
  ASSERT_EQ(DpClient_SendDpRequest("REQ", 0, "q", 1, ReplySlot::Callback, &first, 3000), 1);
  EXPECT_EQ(first.reply.kind, DP_MSG_KIND_REPLY);
  EXPECT_TRUE(first.reply.data == "A" || first.reply.data == "B") << first.reply.data;
  // Each responder answers in order, so once both pings are answered the
  // second reply to REQ has arrived too.
  for (const char* ping : {"PING_A", "PING_B"}) {
    ReplySlot slot;
    ASSERT_EQ(DpClient_SendDpRequest(ping, 0, "p", 1, ReplySlot::Callback, &slot, 3000), 1);
    EXPECT_EQ(slot.calls, 1);
    EXPECT_EQ(slot.reply.data, std::string(1, ping[5]));
  }
  EXPECT_EQ(DpClient_PollDpMessage(handle_, 0), 0);
  EXPECT_EQ(first.calls, 1);
  EXPECT_TRUE(received_.empty());
}

TEST_F(BusFixture, UnansweredRequestFailsOnceAfterTheTimeout) {
  ReplySlot slot;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(DpClient_SendDpRequest("NOBODY_ANSWERS", 0, "q", 1, ReplySlot::Callback, &slot, 3000),
            1);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(3000)) << "no early time-out";
  EXPECT_EQ(slot.calls, 1);
  EXPECT_EQ(slot.reply.kind, DP_MSG_KIND_FAILED);
  EXPECT_EQ(slot.reply.name, "NOBODY_ANSWERS");
  EXPECT_EQ(slot.reply.data, "");
  EXPECT_TRUE(slot.reply.well_formed);
}

TEST_F(BusFixture, RequestNotSentReturnsZeroWithoutCallback) {
  const std::string too_long(64, 'n');
  struct Case {
    const char* label;
    const char* name;
    const char* data;
    int len;
  };
  const Case cases[] = {
      {"null name", nullptr, "x", 1},
      {"empty name", "", "x", 1},
      {"name longer than 63 bytes", too_long.c_str(), "x", 1},
      {"negative length", "ECHO", "x", -1},
      {"null data with length", "ECHO", nullptr, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ReplySlot slot;
    EXPECT_EQ(DpClient_SendDpRequest(c.name, 0, c.data, c.len, ReplySlot::Callback, &slot, 3000),
              0);
    EXPECT_EQ(slot.calls, 0);
    EXPECT_EQ(DpClient_SendDpMessage(c.name, 0, c.data, c.len), 0);
  }
  EXPECT_EQ(DpClient_SendDpReply("ECHO", 0, 12345, "x", 1), 0) << "no such request";
}

TEST_F(BusFixture, RequestInsideCallbackDefersOtherTrafficToNextPoll) {
  ASSERT_TRUE(StartDpctl({"serve", "-r", "inner-reply", "INNER"}));
  ASSERT_TRUE(Listen({"OUTER", "LATER"}));
  bool in_request = false;
  int ran_during_request = 0;
  ReplySlot inner;
  size_t received_before = 0;
  on_message_ = [&](const _TagDpMsg* msg) {
    if (in_request) ++ran_during_request;
    if (strcmp(msg->name, "OUTER") != 0) return;
    in_request = true;
    // Sent before the request: they arrive while it waits for its reply.
    EXPECT_EQ(DpClient_SendDpMessage("LATER", 0, "1", 1), 1);
    EXPECT_EQ(DpClient_SendDpMessage("LATER", 0, "2", 1), 1);
    received_before = received_.size();
    EXPECT_EQ(DpClient_SendDpRequest("INNER", 0, "q", 1, ReplySlot::Callback, &inner, 3000), 1);
    EXPECT_EQ(received_.size(), received_before) << "no message callback during the request";
    in_request = false;
  };
  int timer_runs_during_request = 0;
  struct TimerState {
    bool* in_request;
    int* during;
  } timer_state{&in_request, &timer_runs_during_request};
  kxconn::EVT_TIMER timer;
  ASSERT_TRUE(timer.Init(
      DpClient_GetEvtLoopFromPoll(handle_),
      [](int, short, const void* user) {
        auto* s = static_cast<const TimerState*>(user);
        if (*s->in_request) ++*s->during;
        return 0;
      },
      &timer_state));
  ASSERT_TRUE(timer.Start(0, 1));

  ASSERT_EQ(DpClient_SendDpMessage("OUTER", 0, "go", 2), 1);
  ASSERT_TRUE(PollUntil([&] { return CountNamed("LATER") == 2; }));
  EXPECT_EQ(inner.calls, 1);
  EXPECT_EQ(inner.reply.data, "inner-reply");
  EXPECT_EQ(ran_during_request, 0);
  EXPECT_EQ(timer_runs_during_request, 0);
  ASSERT_EQ(received_.size(), 3u);
  EXPECT_EQ(received_[0].name, "OUTER");
  EXPECT_EQ(received_[1].data, "1");
  EXPECT_EQ(received_[2].data, "2");
  EXPECT_EQ(received_[1].poll, received_[0].poll + 1) << "delivered by the next poll";
  EXPECT_EQ(received_[2].poll, received_[0].poll + 1);
}

TEST_F(BusFixture, NamesWithTopicSyntaxAndRawBytesRoundTrip) {
  const std::vector<std::string> names = {
      "a/b/c",
      "plus+",
      "#",
      "dp/m/+/#",
      "\xC3\xA9t\xC3\xA9",
      "\xFF\xFE\x01 raw",
      "%41",
      "sp ace",
      std::string(63, 'L'),
  };
  ASSERT_TRUE(Listen(names));
  for (const std::string& name : names) {
    ASSERT_EQ(DpClient_SendDpMessage(name.c_str(), 0, name.data(), static_cast<int>(name.size())),
              1);
  }
  ASSERT_TRUE(PollUntil([&] { return received_.size() >= names.size(); }));
  ASSERT_EQ(received_.size(), names.size()) << "wildcard characters matched other names";
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(received_[i].name, names[i]);
    EXPECT_EQ(received_[i].data, names[i]);
    EXPECT_TRUE(received_[i].well_formed);
  }
}

TEST_F(BusFixture, StandardMqttClientRequestIsAnswered) {
  ASSERT_TRUE(Listen({"RR_NAME"}));
  on_message_ = [](const _TagDpMsg* msg) {
    if (msg->type != DP_MSG_KIND_REQUEST) return;
    std::string answer = "pong:" + std::string(msg->data, msg->data_size);
    EXPECT_EQ(
        DpClient_SendDpReply(msg->name, 0, msg->id, answer.data(), static_cast<int>(answer.size())),
        1);
    EXPECT_EQ(DpClient_SendDpReply(msg->name, 0, msg->id, "again", 5), 0) << "answered once";
  };
  struct Case {
    const char* label;
    std::vector<std::string> extra;
    std::string expected;
  };
  const Case cases[] = {
      {"without correlation data", {}, "|pong:hello\n"},
      {"with correlation data", {"-D", "publish", "correlation-data", "c0rr"}, "c0rr|pong:hello\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> argv = {
        "mosquitto_rr", "-V", "5",     "-h", "127.0.0.1", "-p", "5291", "-t", "dp/m/RR_NAME", "-e",
        "rr/reply",     "-m", "hello", "-W", "5",         "-F", "%D|%p"};
    argv.insert(argv.end(), c.extra.begin(), c.extra.end());
    std::string out = run_dir_ + "/rr.out";
    unlink(out.c_str());
    Child rr;
    ASSERT_TRUE(rr.Start(argv, out));
    ASSERT_TRUE(PollUntil([&] { return !rr.Running(); }));
    EXPECT_EQ(testsupport::ReadFile(out), c.expected);
  }
}

TEST_F(BusFixture, DpctlSendsRequestsAndDecodesTheResultRecord) {
  ASSERT_TRUE(Listen({"TOOL_REQ", "TOOL_MSG"}));
  std::string record(968, '\0');
  memcpy(&record[280 + 120], "P-02", 4);  // second space's name
  record[280 + 112] = 1;                  // second space occupied
  memcpy(&record[840], "/tmp/full.jpg", 13);
  on_message_ = [&](const _TagDpMsg* msg) {
    if (msg->type == DP_MSG_KIND_REQUEST) {
      DpClient_SendDpReply(msg->name, 0, msg->id, record.data(), 968);
    }
  };
  std::string out;
  ASSERT_EQ(RunDpctl({"request", "TOOL_REQ", "give"}, &out), 0) << out;
  EXPECT_NE(out.find("space[1].parkingframename = \"P-02\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("space[1].parkingstatus = 1\n"), std::string::npos);
  EXPECT_NE(out.find("imagePath = \"/tmp/full.jpg\"\n"), std::string::npos);
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0].data, "give");

  std::string file = run_dir_ + "/record.bin";
  FILE* f = fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(record.data(), 1, record.size(), f);
  fclose(f);
  ASSERT_EQ(RunDpctl({"send", "TOOL_MSG", "-f", file}, &out), 0) << out;
  ASSERT_TRUE(PollUntil([&] { return received_.size() == 2; }));
  EXPECT_EQ(received_[1].data, record);

  EXPECT_EQ(RunDpctl({"request", "-t", "200", "NOBODY_ANSWERS", "x"}, &out), 2) << out;
}

}  // namespace
}  // namespace bustest
