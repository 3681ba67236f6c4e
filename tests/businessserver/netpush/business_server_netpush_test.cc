// The business server's side of the frame counts, without bus or store:
// reports of other cameras, the device's own entry, the tick's push and the
// reset of implausible totals.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "business_server.h"
#include "net_push.h"
#include "net_report_cases.h"
#include "raw_dp_message.h"

namespace businessserver {
namespace {

class ServerNetPushTest : public ::testing::Test {
 protected:
  // What start-up does before the loop: the server hears of new totals.
  void SetUp() override {
    server_.net_push->SetUpdateCallback(&server_, BusinessServer::OnUpdatePushDataHandle);
  }
  void NetPush(const std::string& data) {
    server_.OnNetPush(testsupport::RawDpMessage("BUS_NET_PUSH", data).get());
  }
  Json::Value Command(const std::string& type) {
    Json::Value reply;
    EXPECT_EQ(server_.OnNetPushConfigCommand(type, Json::Value(), "", reply), 1);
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

  BusinessServer server_;
};

TEST_F(ServerNetPushTest, ReportAndOwnEntryGiveTheTotals) {
  KX_Parking_Result_Param r = Result({{1, 0}, {1, 1}, {1, 1}});
  server_.UpdateNetPushStatus(&r);
  NetPush(testsupport::kNetReport);
  Json::Value status = Command("get_net_status")["body"];
  EXPECT_EQ(status.size(), 10u);
  for (const auto& e : testsupport::kNetStatusAfterReport) {
    SCOPED_TRACE(e.first);
    EXPECT_EQ(status[e.first], e.second);
  }
  Json::Value frame = Command("get_frame_status")["body"];
  EXPECT_EQ(frame.size(), 2u);
  EXPECT_EQ(frame["totle"], 13u);
  EXPECT_EQ(frame["free"], 5u);
}

TEST_F(ServerNetPushTest, EmptyListAnswersTenZeros) {
  Json::Value status = Command("get_net_status")["body"];
  EXPECT_EQ(status.size(), 10u);
  for (const std::string& name : status.getMemberNames()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(status[name], 0u);
  }
  Json::Value reply;
  EXPECT_EQ(server_.OnNetPushConfigCommand("get_ctr_mdl", Json::Value(), "", reply), -1);
}

TEST_F(ServerNetPushTest, ReportsThatCannotBeTakenChangeNothing) {
  NetPush(testsupport::kNetReport);
  for (const char* data : testsupport::kDroppedNetReports) {
    SCOPED_TRACE(data);
    NetPush(data);
    EXPECT_EQ(server_.net_push->net_list().size(), 1u);
    EXPECT_EQ(server_.net_push->sums().totle, 10u);
  }
}

TEST_F(ServerNetPushTest, OwnEntryKeepsTheStoredPosition) {
  server_.dev_frame_info.pos = 3;
  KX_Parking_Result_Param r = Result({{1, 0}, {0, 0}, {1, 0}});
  server_.UpdateNetPushStatus(&r);
  const DevFrameInfoExt& own = server_.net_push->net_list().at(kLocalDeviceIp);
  EXPECT_EQ(own.info.pos, 3u);
  EXPECT_EQ(own.info.totle, 2u);
  EXPECT_EQ(own.info.free, 2u);
  EXPECT_EQ(server_.net_push->sums().f_frees, 2u);
  EXPECT_EQ(server_.SerialFrameCounts().f_frees, 2u);
}

TEST_F(ServerNetPushTest, TickPushesTheOwnEntryEveryNinthTick) {
  server_.dev_frame_info = DevFrameInfo{2, kLocalDeviceIp, 3, 1};
  std::vector<int> pushes;
  for (int tick = 1; tick <= 27; ++tick) {
    BusinessServer::SendBusinessServerWatchDogMsg(-1, 0, &server_);
    const auto& list = server_.net_push->net_list();
    auto own = list.find(kLocalDeviceIp);
    if (own == list.end() || own->second.refreshed == 0) continue;
    pushes.push_back(tick);
    // An aging check clears the flag, so the next push shows again.
    NetPush::CheckNetList(-1, 0, server_.net_push.get());
  }
  EXPECT_EQ(pushes, (std::vector<int>{9, 18, 27}));
  EXPECT_EQ(server_.net_push->sums().r_totles, 3u);
}

TEST_F(ServerNetPushTest, ImplausibleTotalsEmptyBothLists) {
  NetPush(R"({"s_addr": 335653056, "pos": 1, "totle": 10, "free": 4,
              "cm_dev": [{"ip": 7, "tn": 1, "fn": 1}]})");
  KX_Parking_Result_Param r = Result({{1, 0}, {1, 1}, {1, 1}});
  server_.UpdateNetPushStatus(&r);
  NetPush(R"({"s_addr": 352430272, "pos": 3, "totle": 2000000, "free": 0})");
  EXPECT_TRUE(server_.net_push->net_list().empty());
  EXPECT_TRUE(server_.net_push->cm_dev_list().empty());
  EXPECT_EQ(server_.net_push->sums().totle, 2000013u);  // until the next update
  // The next report starts from empty lists.
  server_.UpdateNetPushStatus(&r);
  EXPECT_EQ(server_.net_push->sums().totle, 3u);
  EXPECT_EQ(server_.net_push->sums().free, 1u);
}

}  // namespace
}  // namespace businessserver
