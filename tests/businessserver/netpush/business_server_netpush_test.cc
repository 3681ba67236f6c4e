// The business server's side of the frame counts, without bus or store:
// reports of other cameras, the device's own entry, the tick's push and the
// reset of implausible totals.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "business_server.h"
#include "business_server_test_peer.h"
#include "fake_bus.h"
#include "fake_store.h"
#include "json_text.h"
#include "net_push.h"
#include "net_report_cases.h"
#include "raw_dp_message.h"

namespace businessserver {
namespace {

class ServerNetPushTest : public ::testing::Test {
 protected:
  // What start-up does before the loop: the server hears of new totals.
  void SetUp() override { peer_.JoinBusOnly(); }
  void NetPush(const std::string& data) { EXPECT_TRUE(bus_.Deliver("BUS_NET_PUSH", data)); }
  // The reply to a "BUS_REQUEST_MESSAGE" of `type`, which must succeed.
  Json::Value Command(const std::string& type) {
    Json::Value reply = Ask(type);
    EXPECT_EQ(reply["state"], 200);
    return reply;
  }
  Json::Value Ask(const std::string& type) {
    std::string text;
    EXPECT_TRUE(bus_.Ask("BUS_REQUEST_MESSAGE", "{\"type\": \"" + type + "\"}", &text));
    Json::Value reply;
    EXPECT_TRUE(ParseJson(text.data(), text.size(), &reply));
    return reply;
  }
  KX_Parking_Result_Param Result(std::vector<std::pair<int, int>> spaces) {
    KX_Parking_Result_Param r;
    memset(&r, 0, sizeof r);
    for (size_t i = 0; i < spaces.size(); ++i) {
      r.spaces[i].enable = spaces[i].first;
      r.spaces[i].parkingstatus = spaces[i].second;
    }
    return r;
  }

  platform_testing::FakeBus bus_;
  platform_testing::FakeStore store_;
  BusinessServer server_{bus_, store_};
  BusinessServerTestPeer peer_{server_};
};

TEST_F(ServerNetPushTest, ReportAndOwnEntryGiveTheTotals) {
  KX_Parking_Result_Param r = Result({{1, 0}, {1, 1}, {1, 1}});
  peer_.UpdateNetPushStatus(&r);
  NetPush(testsupport::kNetReport);
  Json::Value status = Command("get_net_status")["body"];
  EXPECT_EQ(status.size(), 10u);
  for (const auto& e : testsupport::kNetStatusAfterReport) {
    SCOPED_TRACE(e.first);
    EXPECT_EQ(status[e.first].asUInt(), e.second);
  }
  Json::Value frame = Command("get_frame_status")["body"];
  EXPECT_EQ(frame.size(), 2u);
  EXPECT_EQ(frame["totle"].asUInt(), 13u);
  EXPECT_EQ(frame["free"].asUInt(), 5u);
}

TEST_F(ServerNetPushTest, EmptyListAnswersTenZeros) {
  Json::Value status = Command("get_net_status")["body"];
  EXPECT_EQ(status.size(), 10u);
  for (const std::string& name : status.getMemberNames()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(status[name].asUInt(), 0u);
  }
  EXPECT_EQ(Ask("no_such_command")["state"], 403);
}

TEST_F(ServerNetPushTest, ReportsThatCannotBeTakenChangeNothing) {
  NetPush(testsupport::kNetReport);
  for (const char* data : testsupport::kDroppedNetReports) {
    SCOPED_TRACE(data);
    NetPush(data);
    EXPECT_EQ(peer_.net_push().net_list().size(), 1u);
    EXPECT_EQ(peer_.net_push().sums().totle, 10u);
  }
}

TEST_F(ServerNetPushTest, OwnEntryKeepsTheStoredPosition) {
  peer_.dev_frame_info().pos = 3;
  KX_Parking_Result_Param r = Result({{1, 0}, {0, 0}, {1, 0}});
  peer_.UpdateNetPushStatus(&r);
  const DevFrameInfoExt& own = peer_.net_push().net_list().at(kLocalDeviceIp);
  EXPECT_EQ(own.info.pos, 3u);
  EXPECT_EQ(own.info.totle, 2u);
  EXPECT_EQ(own.info.free, 2u);
  EXPECT_EQ(peer_.net_push().sums().f_frees, 2u);
  EXPECT_EQ(peer_.SerialFrameCounts().f_frees, 2u);
}

TEST_F(ServerNetPushTest, TickPushesTheOwnEntryEveryNinthTick) {
  peer_.dev_frame_info() = DevFrameInfo{2, kLocalDeviceIp, 3, 1};
  std::vector<int> pushes;
  for (int tick = 1; tick <= 27; ++tick) {
    peer_.Tick();
    const auto& list = peer_.net_push().net_list();
    auto own = list.find(kLocalDeviceIp);
    if (own == list.end() || own->second.refreshed == 0) continue;
    pushes.push_back(tick);
    // An aging check clears the flag, so the next push shows again.
    NetPush::CheckNetList(-1, 0, &peer_.net_push());
  }
  EXPECT_EQ(pushes, (std::vector<int>{9, 18, 27}));
  EXPECT_EQ(peer_.net_push().sums().r_totles, 3u);
}

TEST_F(ServerNetPushTest, ImplausibleTotalsEmptyBothLists) {
  NetPush(R"({"s_addr": 335653056, "pos": 1, "totle": 10, "free": 4,
              "cm_dev": [{"ip": 7, "tn": 1, "fn": 1}]})");
  KX_Parking_Result_Param r = Result({{1, 0}, {1, 1}, {1, 1}});
  peer_.UpdateNetPushStatus(&r);
  NetPush(R"({"s_addr": 352430272, "pos": 3, "totle": 2000000, "free": 0})");
  EXPECT_TRUE(peer_.net_push().net_list().empty());
  EXPECT_TRUE(peer_.net_push().cm_dev_list().empty());
  EXPECT_EQ(peer_.net_push().sums().totle, 2000013u);  // until the next update
  // The next report starts from empty lists.
  peer_.UpdateNetPushStatus(&r);
  EXPECT_EQ(peer_.net_push().sums().totle, 3u);
  EXPECT_EQ(peer_.net_push().sums().free, 1u);
}

}  // namespace
}  // namespace businessserver
