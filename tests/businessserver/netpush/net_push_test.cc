// NetPush: the net list, controlled devices, aging and totals, driven by
// direct calls of the aging handler.
#include "net_push.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evt_loop.h"

namespace businessserver {
namespace {

constexpr uint32_t kN = 0, kL = 1, kR = 2, kF = 3;

uint32_t Ip(const char* text) { return inet_addr(text); }

Json::Value CmDevs(std::vector<std::vector<uint32_t>> devs) {
  Json::Value list(Json::arrayValue);
  for (const auto& d : devs) {
    Json::Value dev;
    dev["ip"] = d[0];
    dev["tn"] = d[1];
    dev["fn"] = d[2];
    list.append(dev);
  }
  return list;
}

class NetPushTest : public ::testing::Test {
 protected:
  struct Update {
    uint32_t totle, free;
  };
  void SetUp() override { push_.SetUpdateCallback(this, OnUpdate); }
  static void OnUpdate(void* ctx, uint32_t totle, uint32_t free) {
    static_cast<NetPushTest*>(ctx)->updates_.push_back(Update{totle, free});
  }
  int Report(uint32_t ip, uint32_t pos, uint32_t totle, uint32_t free,
             const Json::Value& cm = Json::Value()) {
    return push_.InsertNetList(DevFrameInfo{pos, ip, totle, free}, cm);
  }
  void Age() { NetPush::CheckNetList(-1, 0, &push_); }
  Json::Value NetStatus() {
    Json::Value out;
    GetFrameInfoJs(&push_.sums(), out);
    return out;
  }

  NetPush push_;
  std::vector<Update> updates_;
};

TEST_F(NetPushTest, SumsOwnEntryAndReportPerGroup) {
  ASSERT_EQ(Report(kLocalDeviceIp, kN, 3, 1), 0);
  ASSERT_EQ(Report(Ip("192.168.1.20"), kL, 10, 4), 0);
  const FrameDetailInfos& s = push_.sums();
  EXPECT_EQ(s.totle, 13u);
  EXPECT_EQ(s.free, 5u);
  EXPECT_EQ(s.n_totles, 3u);
  EXPECT_EQ(s.n_frees, 1u);
  EXPECT_EQ(s.l_totles, 10u);
  EXPECT_EQ(s.l_frees, 4u);
  EXPECT_EQ(s.r_totles + s.r_frees + s.f_totles + s.f_frees, 0u);
  ASSERT_EQ(updates_.size(), 2u);
  EXPECT_EQ(updates_.back().totle, 13u);
  EXPECT_EQ(updates_.back().free, 5u);
}

TEST_F(NetPushTest, EveryGroupHasItsOwnMembers) {
  Report(Ip("10.0.0.1"), kN, 1, 1);
  Report(Ip("10.0.0.2"), kL, 20, 2);
  Report(Ip("10.0.0.3"), kR, 300, 3);
  Report(Ip("10.0.0.4"), kF, 4000, 4);
  Json::Value expected;
  expected["totle"] = 4321u;
  expected["free"] = 10u;
  expected["n_totles"] = 1u;
  expected["n_frees"] = 1u;
  expected["l_totles"] = 20u;
  expected["l_frees"] = 2u;
  expected["r_totles"] = 300u;
  expected["r_frees"] = 3u;
  expected["f_totles"] = 4000u;
  expected["f_frees"] = 4u;
  EXPECT_EQ(NetStatus(), expected);
}

TEST_F(NetPushTest, EmptyListGivesTenZeros) {
  Json::Value status = NetStatus();
  ASSERT_EQ(status.size(), 10u);
  for (const std::string& name : status.getMemberNames()) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(status[name].isUInt());
    EXPECT_EQ(status[name].asUInt(), 0u);
  }
}

TEST_F(NetPushTest, SecondReportReplacesTheFirst) {
  Report(Ip("192.168.1.20"), kL, 10, 4);
  Report(Ip("192.168.1.20"), kR, 6, 6);
  EXPECT_EQ(push_.net_list().size(), 1u);
  EXPECT_EQ(push_.sums().totle, 6u);
  EXPECT_EQ(push_.sums().free, 6u);
  EXPECT_EQ(push_.sums().l_totles, 0u);
  EXPECT_EQ(push_.sums().r_frees, 6u);
}

TEST_F(NetPushTest, PositionOutsideTheGroupsIsIgnored) {
  Report(Ip("10.0.0.1"), kL, 2, 1);
  updates_.clear();
  for (uint32_t pos : {4u, 255u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(pos);
    EXPECT_EQ(Report(Ip("10.0.0.1"), pos, 7, 7, CmDevs({{Ip("10.0.9.9"), 1, 1}})), -1);
    EXPECT_EQ(push_.net_list().at(Ip("10.0.0.1")).info.totle, 2u);
    EXPECT_TRUE(push_.cm_dev_list().empty());
  }
  EXPECT_TRUE(updates_.empty());
  EXPECT_EQ(push_.sums().totle, 2u);
}

TEST_F(NetPushTest, ReportsAboutThisDeviceAreDropped) {
  struct Case {
    const char* text;
    bool taken;
  };
  const Case cases[] = {
      {R"({"s_addr": 0, "pos": 1, "totle": 5, "free": 2})", false},
      {R"({"s_addr": 16777343, "pos": 1, "totle": 5, "free": 2})", false},
      {R"({"pos": 1, "totle": 5, "free": 2})", false},
      {R"({"s_addr": 335653056, "pos": 1, "totle": 5, "free": 2})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Json::Value data;
    ASSERT_TRUE(Json::Reader().parse(c.text, data));
    DevFrameInfo info{};
    Json::Value cm;
    EXPECT_EQ(NetPush::ReadNetReport(data, &info, &cm), c.taken);
    if (c.taken) {
      EXPECT_EQ(info.ip, Ip("192.168.1.20"));
      EXPECT_EQ(info.pos, 1u);
      EXPECT_EQ(info.totle, 5u);
      EXPECT_EQ(info.free, 2u);
      EXPECT_TRUE(cm.isNull());
    }
  }
}

TEST_F(NetPushTest, MembersOfTheWrongKindAreRefused) {
  const char* const reports[] = {
      R"({"s_addr": "192.168.1.20", "pos": 1, "totle": 5, "free": 2})",
      R"({"s_addr": 335653056, "pos": 1, "totle": -5, "free": 2})",
      R"([1, 2])",
  };
  for (const char* text : reports) {
    SCOPED_TRACE(text);
    Json::Value data;
    ASSERT_TRUE(Json::Reader().parse(text, data));
    DevFrameInfo info{};
    Json::Value cm;
    EXPECT_THROW(NetPush::ReadNetReport(data, &info, &cm), Json::Exception);
  }
  const char* const cm_devs[] = {
      R"({"ip": 1, "tn": 2, "fn": 1})",
      R"([{"ip": 1, "tn": 2, "fn": 1}, 7])",
      R"([{"ip": 1, "tn": "2", "fn": 1}])",
      R"(12)",
  };
  for (const char* text : cm_devs) {
    SCOPED_TRACE(text);
    Json::Value cm;
    ASSERT_TRUE(Json::Reader().parse(text, cm));
    EXPECT_EQ(Report(Ip("10.0.0.5"), kN, 3, 3, cm), -1);
    EXPECT_TRUE(push_.net_list().empty());
    EXPECT_TRUE(push_.cm_dev_list().empty());
  }
  EXPECT_TRUE(updates_.empty());
}

TEST_F(NetPushTest, ControlledDeviceStaysWithItsFirstReporter) {
  const uint32_t a = Ip("10.0.0.1"), b = Ip("10.0.0.2"), x = Ip("10.0.0.99");
  Report(a, kN, 10, 5, CmDevs({{x, 4, 2}}));
  Report(b, kN, 8, 6, CmDevs({{x, 4, 2}}));
  ASSERT_EQ(push_.cm_dev_list().size(), 1u);
  EXPECT_EQ(push_.cm_dev_list().at(x).source, a);
  EXPECT_EQ(push_.net_list().at(a).info.totle, 10u);
  EXPECT_EQ(push_.net_list().at(b).info.totle, 4u);
  EXPECT_EQ(push_.net_list().at(b).info.free, 4u);
  // B's next report starts from its own counts again: no accumulation.
  Report(b, kN, 8, 6, CmDevs({{x, 4, 2}}));
  EXPECT_EQ(push_.net_list().at(b).info.totle, 4u);
  EXPECT_EQ(push_.sums().totle, 14u);
  EXPECT_EQ(push_.sums().free, 9u);
  // The first reporter refreshes its device with new counts.
  Report(a, kN, 10, 5, CmDevs({{x, 5, 1}}));
  EXPECT_EQ(push_.cm_dev_list().at(x).tn, 5u);
  EXPECT_EQ(push_.cm_dev_list().at(x).fn, 1u);
}

TEST_F(NetPushTest, ControlledDevicesAreListedByAddress) {
  Report(Ip("10.0.0.1"), kN, 10, 5, CmDevs({{300, 4, 2}, {20, 3, 3}}));
  Report(Ip("10.0.0.2"), kN, 10, 5, CmDevs({{100, 1, 0}}));
  Json::Value list;
  EXPECT_EQ(push_.GetCmDevList(list), 3);
  ASSERT_EQ(list.size(), 3u);
  const uint32_t order[] = {20, 100, 300};
  for (Json::ArrayIndex i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list[i]["ip"].asUInt(), order[i]);
  }
  EXPECT_EQ(list[0]["tn"].asUInt(), 3u);
  EXPECT_EQ(list[2]["fn"].asUInt(), 2u);
}

TEST_F(NetPushTest, SilentDeviceLeavesAtTheSecondCheckWithItsDevices) {
  const uint32_t first = Ip("10.0.0.1"), quiet = Ip("10.0.0.2"), last = Ip("10.0.0.3");
  Report(first, kN, 1, 1);
  Report(quiet, kL, 5, 2, CmDevs({{Ip("10.0.1.1"), 2, 1}, {Ip("10.0.1.2"), 3, 3}}));
  Report(last, kR, 7, 7);
  Age();  // every flag cleared, nothing removed
  EXPECT_EQ(push_.net_list().size(), 3u);
  EXPECT_EQ(push_.cm_dev_list().size(), 2u);
  // The devices on both sides of the quiet one report again in time.
  Report(first, kN, 1, 0);
  Report(last, kR, 7, 6);
  updates_.clear();
  Age();
  EXPECT_EQ(push_.net_list().count(quiet), 0u);
  EXPECT_EQ(push_.net_list().count(first), 1u);
  EXPECT_EQ(push_.net_list().count(last), 1u);
  EXPECT_TRUE(push_.cm_dev_list().empty());
  ASSERT_FALSE(updates_.empty());
  EXPECT_EQ(updates_.back().totle, 8u);
  EXPECT_EQ(updates_.back().free, 6u);
  EXPECT_EQ(push_.sums().l_totles, 0u);
}

TEST_F(NetPushTest, ControlledDeviceNotReportedAgainLeavesAlone) {
  const uint32_t a = Ip("10.0.0.1"), x = Ip("10.0.1.1"), y = Ip("10.0.1.2");
  Report(a, kN, 10, 5, CmDevs({{x, 2, 1}, {y, 3, 3}}));
  Age();
  Report(a, kN, 10, 5, CmDevs({{y, 3, 2}}));
  Age();
  EXPECT_EQ(push_.cm_dev_list().count(x), 0u);
  EXPECT_EQ(push_.cm_dev_list().count(y), 1u);
  EXPECT_EQ(push_.net_list().count(a), 1u);
}

TEST_F(NetPushTest, AgingWithoutRemovalSendsNoUpdate) {
  Report(Ip("10.0.0.1"), kN, 1, 1);
  updates_.clear();
  Age();
  EXPECT_TRUE(updates_.empty());
}

TEST_F(NetPushTest, StartRunsTheFirstCheckAtOnce) {
  kxconn::EVT_LOOP loop;
  Report(Ip("10.0.0.1"), kN, 1, 1);
  push_.Start(NetPush::kDefaultCheckPeriodMs, &loop);
  EXPECT_EQ(push_.check_period_ms(), 70000u);
  EXPECT_EQ(loop.RunDue(), 1);
  EXPECT_EQ(push_.net_list().at(Ip("10.0.0.1")).refreshed, 0u);
  EXPECT_EQ(loop.RunDue(), 0);  // the next one is a period away
}

TEST_F(NetPushTest, ImplausibleTotalsNeedAReset) {
  Report(kLocalDeviceIp, kN, 3, 1);
  Report(Ip("10.0.0.7"), kF, 2000000, 0);
  EXPECT_EQ(push_.sums().totle, 2000003u);
  EXPECT_TRUE(NetPush::NeedsReset(push_.sums(), 100));
  push_.ClearLists();
  EXPECT_TRUE(push_.net_list().empty());
  EXPECT_EQ(push_.sums().totle, 2000003u);  // until the next update
  struct Case {
    uint32_t totle, free;
    size_t size;
    bool reset;
  };
  const Case cases[] = {
      {0x100000, 0x100000, 65536, false},
      {0x100001, 0, 10, true},
      {0, 0x100001, 10, true},
      {0, 0, 65537, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.totle);
    FrameDetailInfos sums{};
    sums.totle = c.totle;
    sums.free = c.free;
    EXPECT_EQ(NetPush::NeedsReset(sums, c.size), c.reset);
  }
  FrameDetailInfos group_only{};
  group_only.r_frees = 0xFFFFFFFF;
  EXPECT_TRUE(NetPush::NeedsReset(group_only, 10));
}

TEST_F(NetPushTest, CountsWrappedBelowZeroNeedAReset) {
  const uint32_t x = Ip("10.0.1.1");
  Report(Ip("10.0.0.1"), kN, 10, 5, CmDevs({{x, 4, 4}}));
  Report(Ip("10.0.0.2"), kL, 2, 2, CmDevs({{x, 4, 4}}));
  EXPECT_EQ(push_.sums().totle, 8u);  // the other group hides the deficit
  EXPECT_EQ(push_.sums().l_totles, 0xFFFFFFFEu);
  EXPECT_TRUE(NetPush::NeedsReset(push_.sums(), 100));
}

}  // namespace
}  // namespace businessserver
