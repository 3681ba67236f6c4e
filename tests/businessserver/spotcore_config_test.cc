// spotcore against the real broker and store: start-up, request checking,
// the configuration commands and the settings reader.
#include <string.h>

#include <vector>

#include "business_server.h"
#include "request_limit_cases.h"
#include "setting_keys.h"
#include "spotcore_fixture.h"

namespace {

using businessserver::DefaultDocument;
using businessserver::SettingKey;
namespace keys = businessserver::keys;

std::string Default(int no) {
  size_t len = 0;
  const char* doc = DefaultDocument(no, &len);
  return std::string(doc, len);
}

class SpotcoreConfigTest : public testsupport::SpotcoreFixture {
 protected:
  std::string StoredText(const SettingKey& key) {
    std::string v;
    EXPECT_TRUE(Stored(key.name, key.len, &v)) << key.name;
    return v;
  }
  void ExpectReply(const Json::Value& reply, int state, const std::string& type) {
    EXPECT_EQ(reply["state"].asInt(), state) << reply.toStyledString();
    EXPECT_EQ(reply["type"].asString(), type);
  }
};

TEST_F(SpotcoreConfigTest, StartUpOnAnEmptyStoreStoresTheDefaultsAndLightsTheFreeColour) {
  ASSERT_TRUE(StartSpotcore());
  // Read at start-up; byte for byte as built in, each under its own key length.
  for (const SettingKey* key :
       {&keys::kEncCfg, &keys::kDevPos, &keys::kLedColor, &keys::kDevCtrlMdl}) {
    SCOPED_TRACE(key->name);
    EXPECT_EQ(StoredText(*key), Default(key->default_no));
    std::string other;
    int other_len = key->len == static_cast<int>(strlen(key->name)) ? key->len + 1 : key->len - 1;
    EXPECT_FALSE(Stored(key->name, other_len, &other));
  }
  // No parking-area settings and no device information: three free spaces,
  // shown in the default free colour (code 1, LED2).
  EXPECT_EQ(LedRegister(), 0x08u);
  Json::Value reply = peer_.Command("get_device_frame_status");
  ExpectReply(reply, 200, "get_device_frame_status");
  EXPECT_EQ(reply["error_msg"].asString(), "All done");
  EXPECT_EQ(reply["body"]["frame_status"].asInt(), 0);
  EXPECT_EQ(reply["body"]["led_color"].asInt(), 1);
}

TEST_F(SpotcoreConfigTest, RequestSizeAndParseLimits) {
  ASSERT_TRUE(StartSpotcore());
  struct Case {
    const char* what;
    std::string data;
    int state;
    const char* error_msg;
    bool has_type;
  };
  std::vector<Case> cases = {
      {"no type", "{\"body\":{}}", 403, "error type", true},
      {"unknown type", "{\"type\":\"set_current_color\"}", 403, "error type", true},
      {"not an object", "[1,2]", 404, "set error", false},
  };
  for (const testsupport::RequestLimitCase& c : testsupport::RequestLimitCases()) {
    // What passes the checks is answered: "get_ctr_mdl" with its type.
    cases.push_back({c.what, c.data, c.state == 0 ? 200 : c.state,
                     c.state == 0 ? "All done" : c.error_msg, c.state == 0});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::BusPeer::Reply r = peer_.Request("BUS_REQUEST_MESSAGE", c.data);
    ASSERT_TRUE(r.ok);
    Json::Value reply = testsupport::ParseJsonText(r.data);
    EXPECT_EQ(reply["state"].asInt(), c.state);
    EXPECT_EQ(reply["error_msg"].asString(), c.error_msg);
    EXPECT_EQ(reply.isMember("type"), c.has_type);
  }
  // The styled form, byte for byte.
  testsupport::BusPeer::Reply r =
      peer_.Request("BUS_REQUEST_MESSAGE", testsupport::RequestOfSize(2047));
  EXPECT_EQ(r.data,
            "{\n   \"body\" : {\n      \"model\" : 0\n   },\n   \"error_msg\" : \"All done\",\n"
            "   \"state\" : 200,\n   \"type\" : \"get_ctr_mdl\"\n}\n");
}

TEST_F(SpotcoreConfigTest, ReadsAnswerTheDefaultAndStoreIt) {
  ASSERT_TRUE(StartSpotcore());
  struct Case {
    const char* type;
    const SettingKey& key;
  };
  const Case cases[] = {
      {"get_parking_reserve_cfg", keys::kParkingReserve},
      {"get_ext_ttyio_cfg", keys::kExtTtyio},
      {"get_enc_cfg", keys::kEncCfg},
      {"get_rs485pro_cfg", keys::kRs485Pro},
      {"get_ctr_mdl", keys::kDevCtrlMdl},
      {"get_dev_pos", keys::kDevPos},
      {"get_ibc_name", keys::kIbcName},
      {"get_ibc_conntime", keys::kIbcConnTime},
      {"get_ibc_broper", keys::kIbcBroper},
      {"get_ibc_id", keys::kIbcId},
      {"get_ibc_pow", keys::kIbcPower},
      {"get_ibc_txp", keys::kIbcTxPower},
      {"get_ttyio_cfg", keys::kTtyio},
      {"get_parking_color_cfg", keys::kLedColor},
      {"get_site_cfg", keys::kSiteCfg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Json::Value reply = peer_.Command(c.type);
    ExpectReply(reply, 200, c.type);
    EXPECT_EQ(reply["body"], testsupport::ParseJsonText(Default(c.key.default_no)));
    EXPECT_EQ(StoredText(c.key), Default(c.key.default_no));
  }
}

TEST_F(SpotcoreConfigTest, AStoredDocumentThatIsNotJsonIsReplacedByTheDefault) {
  ASSERT_TRUE(Store(keys::kDevPos.name, keys::kDevPos.len, "{\"pos\":"));
  ASSERT_TRUE(StartSpotcore());
  Json::Value reply = peer_.Command("get_dev_pos");
  EXPECT_EQ(reply["body"]["pos"].asInt(), 0);
  EXPECT_EQ(StoredText(keys::kDevPos), Default(15));
}

TEST_F(SpotcoreConfigTest, SetCommandsStoreTheStyledBody) {
  ASSERT_TRUE(StartSpotcore());
  Json::Value reserve;
  reserve["reservecfg"]["reservenum"] = 0;
  reserve["reservecfg"]["reserve"] = Json::Value(Json::arrayValue);
  ExpectReply(peer_.Command("set_parking_reserve_cfg", reserve), 200, "set_parking_reserve_cfg");
  EXPECT_EQ(
      StoredText(keys::kParkingReserve),
      "{\n   \"reservecfg\" : {\n      \"reserve\" : [],\n      \"reservenum\" : 0\n   }\n}\n");
  EXPECT_EQ(peer_.Command("get_parking_reserve_cfg")["body"], reserve);

  Json::Value enc;
  enc["level"] = 1;
  enc["data"] = "MTIzNDU2Nzg5MGFiY2RlZg==";
  enc["data_len"] = 16;
  ExpectReply(peer_.Command("set_enc_cfg", enc), 200, "set_enc_cfg");
  EXPECT_EQ(peer_.Command("get_enc_cfg")["body"], enc);
}

// The site setting is stored only when usable, and every stored change is
// announced with the new document.
TEST_F(SpotcoreConfigTest, SiteSettingIsCheckedStoredAndAnnounced) {
  ASSERT_TRUE(StartSpotcore());
  struct Case {
    const char* body;
    int state;
  };
  const Case cases[] = {
      {R"({"enable": 1, "host": "10.77.0.254", "port": 1884})", 200},
      {R"({"enable": 1, "host": "bad host", "port": 1883})", 404},
      {R"({"enable": 1, "host": "site", "port": 0})", 404},
      {R"({"enable": 0, "host": "site.example", "port": 1883})", 200},
  };
  Json::Value in_force = peer_.Command("get_site_cfg")["body"];
  EXPECT_EQ(in_force, testsupport::ParseJsonText(Default(16)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const Json::Value body = testsupport::ParseJsonText(c.body);
    ExpectReply(peer_.Command("set_site_cfg", body), c.state, "set_site_cfg");
    if (c.state == 200) {
      in_force = body;
      std::string announced;
      ASSERT_TRUE(peer_.WaitMessage("SITE_CFG_CHANGED", 10000, &announced));
      EXPECT_EQ(testsupport::ParseJsonText(announced), body);
    }
    EXPECT_EQ(peer_.Command("get_site_cfg")["body"], in_force);
    EXPECT_EQ(testsupport::ParseJsonText(StoredText(keys::kSiteCfg)), in_force);
  }
  // A refused document is never announced: its announcement would have come
  // before the next stored one's and been taken in its place above.
  EXPECT_TRUE(peer_.TakeAll("SITE_CFG_CHANGED").empty());
}

TEST_F(SpotcoreConfigTest, ControlModelIsCheckedBeforeItIsStored) {
  ASSERT_TRUE(StartSpotcore());
  struct Case {
    const char* body;
    int state;
    unsigned int model_after;
  };
  const Case cases[] = {
      {"{\"model\":2}", 404, 0}, {"{\"model\":\"1\"}", 404, 0}, {"{\"model\":-1}", 404, 0},
      {"{\"model\":1}", 200, 1}, {"{\"model\":0}", 200, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Json::Value reply = peer_.Command("set_ctr_mdl", testsupport::ParseJsonText(c.body));
    ExpectReply(reply, c.state, "set_ctr_mdl");
    EXPECT_EQ(peer_.Command("get_ctr_mdl")["body"]["model"].asUInt(), c.model_after);
  }
}

TEST_F(SpotcoreConfigTest, RowsWithoutEffectAnswerDoneWithoutBody) {
  ASSERT_TRUE(StartSpotcore());
  for (const char* type : {"set_ibc_conntime", "set_ibc_id", "get_ibc_mac", "reset_ibc"}) {
    SCOPED_TRACE(type);
    Json::Value reply = peer_.Command(type);
    ExpectReply(reply, 200, type);
    EXPECT_EQ(reply["error_msg"].asString(), "All done");
    EXPECT_FALSE(reply.isMember("body"));
  }
}

// A refused position leaves the stored one and the device's own entry in
// its group.
TEST_F(SpotcoreConfigTest, PositionIsCheckedBeforeItIsStored) {
  ASSERT_TRUE(StartSpotcore());
  ExpectReply(peer_.Command("set_dev_pos", testsupport::ParseJsonText("{\"pos\":3}")), 200,
              "set_dev_pos");
  const std::string stored = StoredText(keys::kDevPos);
  struct Case {
    const char* body;
    int state;
  };
  const Case cases[] = {
      {"{\"pos\":7}", 404},   {"{\"pos\":4}", 404}, {"{\"pos\":-1}", 404}, {"{\"pos\":\"2\"}", 404},
      {"{\"pos\":1.5}", 404}, {"{}", 404},          {"[2]", 404},          {"{\"pos\":3}", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Json::Value reply = peer_.Command("set_dev_pos", testsupport::ParseJsonText(c.body));
    ExpectReply(reply, c.state, "set_dev_pos");
    EXPECT_EQ(reply["error_msg"].asString(), c.state == 200 ? "All done" : "set error");
    EXPECT_EQ(StoredText(keys::kDevPos), stored);
    EXPECT_EQ(peer_.Command("get_dev_pos")["body"]["pos"].asInt(), 3);
    Json::Value counts = peer_.Command("get_net_status")["body"];
    EXPECT_EQ(counts["f_totles"].asInt(), 3);  // the three spaces stay in group "f"
    EXPECT_EQ(counts["totle"].asInt(), 3);
  }
  EXPECT_NE(SpotcoreLog().find("set_dev_pos refused: pos must be 0-3"), std::string::npos);
}

// A colour document of the wrong kinds is refused: the stored colours stay
// in force, now and after a restart.
TEST_F(SpotcoreConfigTest, ColourDocumentOfTheWrongKindsIsRefused) {
  ASSERT_TRUE(StartSpotcore());
  const std::string stored = StoredText(keys::kLedColor);
  const Json::Value colours = peer_.Command("get_parking_color_cfg")["body"];
  struct Case {
    const char* what;
    const char* member;
    Json::Value value;
  };
  const Case cases[] = {
      {"occupied colour as text", "parkingoccupyledcolor", "red"},
      {"free colour as text", "parkingfreeledcolor", "1"},
      {"alarm colour as array", "parkingalarmledcolor", Json::Value(Json::arrayValue)},
      {"twinkle as text", "parkingalarmledcolortwinkle", "yes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json::Value doc = colours;
    doc["parkingledcolorcfg"][c.member] = c.value;
    Json::Value reply = peer_.Command("set_parking_color_cfg", doc);
    ExpectReply(reply, 404, "set_parking_color_cfg");
    EXPECT_EQ(reply["error_msg"].asString(), "set error");
    EXPECT_EQ(StoredText(keys::kLedColor), stored);
  }
  EXPECT_NE(SpotcoreLog().find("set_parking_color_cfg refused"), std::string::npos);
  KillSpotcore();
  ASSERT_TRUE(StartSpotcore());
  EXPECT_EQ(LedRegister(), 0x08u);  // three free spaces in the free colour
  ExpectReply(peer_.Command("get_device_frame_status"), 200, "get_device_frame_status");
}

// The commands of the frame counts across cameras (their effects are tested
// with the exchange itself).
TEST_F(SpotcoreConfigTest, CommandsOfTheExchangeBetweenCamerasAnswer) {
  ASSERT_TRUE(StartSpotcore());
  struct Case {
    const char* type;
    unsigned body_members;
  };
  const Case cases[] = {{"set_dev_pos", 0}, {"get_net_status", 10}, {"get_frame_status", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Json::Value reply = peer_.Command(c.type, testsupport::ParseJsonText("{\"pos\":2}"));
    ExpectReply(reply, 200, c.type);
    EXPECT_EQ(reply["error_msg"].asString(), "All done");
    EXPECT_EQ(reply["body"].size(), c.body_members);
  }
  EXPECT_EQ(peer_.Command("get_dev_pos")["body"]["pos"].asInt(), 2);
}

TEST_F(SpotcoreConfigTest, LatestResultIsTheRaw968ByteRecord) {
  ASSERT_TRUE(StartSpotcore());
  testsupport::BusPeer::Reply r = peer_.Request(
      "BUS_REQUEST_MESSAGE", testsupport::RequestText("get_latest_ivsresult", Json::Value()));
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.data.size(), 968u);
  KX_Parking_Result_Param rec;
  memcpy(&rec, r.data.data(), sizeof rec);
  for (const KX_ParkingResult& space : rec.spaces) {
    EXPECT_EQ(std::string(space.license, 5), std::string("\x5F\xCE\xDE\x5F\0", 5));
    EXPECT_EQ(space.imageSmallPath[0], '\0');
    EXPECT_EQ(space.parkingstatus, 0);
  }
}

TEST_F(SpotcoreConfigTest, CmdRunsTheCommandLineThroughTheShell) {
  std::string bin = dir_ + "/bin";
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  WriteScript(bin + "/reboot", "echo reboot >> " + dir_ + "/ran");
  ASSERT_TRUE(StartSpotcore({"PATH=" + bin + ":/usr/bin:/bin"}));
  Json::Value body;
  body["cmdline"] = "reboot";
  ExpectReply(peer_.Command("cmd", body), 200, "cmd");
  body["cmdline"] = "echo a b > " + dir_ + "/shell; echo c >> " + dir_ + "/shell";
  ExpectReply(peer_.Command("cmd", body), 200, "cmd");
  EXPECT_EQ(testsupport::ReadFile(dir_ + "/ran"), "reboot\n");
  EXPECT_EQ(testsupport::ReadFile(dir_ + "/shell"), "a b\nc\n");
}

TEST_F(SpotcoreConfigTest, DailyRestartRunsInTheWorkingDirectory) {
  std::string bin = dir_ + "/bin";
  std::string record = dir_ + "/record";
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  // Stand-ins: killall must not reach processes outside this test.
  WriteScript(bin + "/killall", "echo \"killall $*\" >> " + record);
  for (const char* prog : {"platescan", "cpulimit", "watchdog"}) {
    WriteScript(work_dir_ + "/" + prog, "echo \"$(pwd) $0 $*\" >> " + record);
  }
  // The counter starts where a full day has passed: the first tick restarts.
  ASSERT_TRUE(StartSpotcore({"PATH=" + bin + ":/usr/bin:/bin", "SPOTCORE_RESTART_TICKS=21600"}));
  // The three programs run in the background, so their order is not fixed.
  const std::string programs[] = {work_dir_ + " ./platescan \n",
                                  work_dir_ + " ./cpulimit -l 40 -e platescan\n",
                                  work_dir_ + " ./watchdog -v 2\n"};
  auto all_ran = [&] {
    std::string lines = testsupport::ReadFile(record);
    for (const std::string& p : programs) {
      if (lines.find(p) == std::string::npos) return false;
    }
    return true;
  };
  EXPECT_TRUE(testsupport::WaitFor(all_ran, 10000)) << testsupport::ReadFile(record);
  std::string lines = testsupport::ReadFile(record);
  EXPECT_EQ(lines.substr(0, lines.find("killall platescan\n") + 18),
            "killall watchdog\nkillall cpulimit\nkillall platescan\n");
}

TEST_F(SpotcoreConfigTest, ReconnectsAfterTheBrokerWasKilled) {
  ASSERT_TRUE(StartSpotcore());
  broker_->Stop();  // SIGKILL
  ASSERT_TRUE(broker_->Start());
  // The test's own client reconnects too; then spotcore answers again.
  EXPECT_TRUE(WaitAnswering(15000));
  EXPECT_TRUE(spotcore_.Running());
  Json::Value reply = peer_.Command("get_ctr_mdl");
  ExpectReply(reply, 200, "get_ctr_mdl");
  // The other listened names are back as well: external control and results.
  reply = peer_.Command("check_controled_device", Json::Value(), "BUS_EXT_REQUEST_MESSAGE");
  ExpectReply(reply, 405, "check_controled_device");
  KX_Parking_Result_Param rec;
  memset(&rec, 0, sizeof rec);
  rec.spaces[0].enable = 1;
  rec.spaces[0].parkingstatus = 1;
  ASSERT_TRUE(peer_.Send("AVS_SIMULATOR_TRIGGER",
                         std::string(reinterpret_cast<const char*>(&rec), sizeof rec)));
  EXPECT_TRUE(peer_.WaitMessage("BUS_SIMULATOR_TRIGGER", 5000, nullptr));
}

}  // namespace

namespace {

class SpotcoreFromShellTest : public testsupport::SpotcoreFixture {};

TEST_F(SpotcoreFromShellTest, DpctlResultDrivesTheServer) {
  ASSERT_TRUE(StartSpotcore());
  peer_.Drain(50);
  testsupport::Child dpctl;
  ASSERT_TRUE(dpctl.Start(
      {testsupport::BinaryPath("src/platform/dpctl"), "result", "--status", "1", "--plate",
       "\xE4\xBA\xAC"
       "A12345",
       "--space", "2", "--status", "1", "--space", "3", "--enable", "0"},
      dir_ + "/dpctl.log"));
  EXPECT_EQ(dpctl.Wait(10000), 0);
  std::string data;
  ASSERT_TRUE(peer_.WaitMessage("BUS_SIMULATOR_TRIGGER", 5000, &data));
  ASSERT_EQ(data.size(), sizeof(KX_Parking_Result_Param));
  KX_Parking_Result_Param rec;
  memcpy(&rec, data.data(), sizeof rec);
  EXPECT_EQ(std::string(rec.spaces[0].license),
            "\xBE\xA9"
            "A12345");
  EXPECT_EQ(rec.spaces[1].parkingstatus, 1);
  EXPECT_EQ(rec.spaces[2].enable, 0);
  // Every enabled space occupied: state 1, the default occupied colour 0 (LED1).
  EXPECT_TRUE(peer_.WaitMessage("BUS_BROADCAST_MESSAGE", 5000, nullptr, "framestatus_changed"));
  EXPECT_TRUE(testsupport::WaitFor([&] { return LedRegister() == 0x04u; }, 5000));
}

}  // namespace
