// The styled reply form, the key table and the built-in default documents.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "base64.h"
#include "json_text.h"
#include "setting_keys.h"

namespace businessserver {
namespace {

TEST(StyledJson, ReplyHasTheFormClientsRead) {
  Json::Value reply;
  reply["state"] = 200;
  reply["error_msg"] = "All done";
  reply["type"] = "get_ctr_mdl";
  reply["body"]["model"] = 0;
  reply["body"]["list"].append(1);
  reply["body"]["list"].append(2);
  EXPECT_EQ(StyledJson(reply),
            "{\n"
            "   \"body\" : {\n"
            "      \"list\" : [ 1, 2 ],\n"
            "      \"model\" : 0\n"
            "   },\n"
            "   \"error_msg\" : \"All done\",\n"
            "   \"state\" : 200,\n"
            "   \"type\" : \"get_ctr_mdl\"\n"
            "}\n");
}

TEST(ParseJson, AcceptsDocumentsAndRefusesEverythingElse) {
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"{\"type\":\"x\"}", true},
      {"{}", true},
      {"", false},
      {"{\"type\":", false},
      {"not json", false},
      {std::string(1500, '[') + std::string(1500, ']'), false},  // deeper than the reader allows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    Json::Value v;
    EXPECT_EQ(ParseJson(c.text.data(), c.text.size(), &v), c.ok);
  }
  Json::Value v;
  EXPECT_FALSE(ParseJson(nullptr, 3, &v));
}

TEST(SettingKeys, LengthsCountTheNulExactlyWhereListed) {
  struct Case {
    const SettingKey& key;
    const char* name;
    int len;
    bool with_nul;
    int default_no;
  };
  const Case cases[] = {
      {keys::kParkingReserve, "bus_parking_reserve_cfg_value", 29, false, 0},
      {keys::kLedColor, "bus_led_color_value", 19, false, 1},
      {keys::kTtyio, "device_ttyio_value", 19, true, 3},
      {keys::kExtTtyio, "ext_ttyio_value", 16, true, 4},
      {keys::kIbcName, "ibc_name_value", 15, true, 5},
      {keys::kIbcConnTime, "ibc_conntime_value", 19, true, 6},
      {keys::kIbcBroper, "ibc_broper_value", 17, true, 7},
      {keys::kIbcId, "ibc_idc_value", 14, true, 8},
      {keys::kIbcPower, "ibc_power_value", 16, true, 9},
      {keys::kRs485Pro, "rs485pro_value", 15, true, 11},
      {keys::kIbcTxPower, "ibc_txpower_value", 18, true, 12},
      {keys::kDevCtrlMdl, "bus_dev_ctrl_mdl", 17, true, 13},
      {keys::kEncCfg, "enc_cfg_value", 14, true, 14},
      {keys::kDevPos, "bus_dev_pos_value", 18, true, 15},
      {keys::kBlueTooth, "sys_blue_tooth_value", 21, true, kNoDefault},
      {keys::kDeviceName, "sys_device_name_value", 21, false, kNoDefault},
      {keys::kDeviceInfo, "sys_device_info_value", 22, true, kNoDefault},
      {keys::kAlgAreaPark, "AVS_ALG_AREA_PARK", 17, false, kNoDefault},
      {keys::kControledLog, "device_controled_log_value", 26, false, kNoDefault},
      {keys::kSiteCfg, "site_cfg_value", 14, false, 16},
  };
  size_t count = 0;
  AllSettingKeys(&count);
  EXPECT_EQ(count, sizeof(cases) / sizeof(cases[0]));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(c.key.name, c.name);
    EXPECT_EQ(c.key.len, c.len);
    EXPECT_EQ(c.key.len, static_cast<int>(strlen(c.name)) + (c.with_nul ? 1 : 0));
    EXPECT_EQ(c.key.default_no, c.default_no);
  }
}

TEST(DefaultDocuments, HaveTheListedSizesAndOnlyTabsAsLayout) {
  const size_t sizes[kDefaultDocumentCount] = {390, 333, 22,  89, 164, 24, 18, 18, 14,
                                               17,  53,  451, 19, 17,  60, 15, 34};
  for (int no = 0; no < kDefaultDocumentCount; ++no) {
    SCOPED_TRACE(no);
    size_t len = 0;
    const char* doc = DefaultDocument(no, &len);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(len, sizes[no]);
    // 0-15 are the camera's long-standing texts, laid out with tabs; the
    // site setting's (16) is compact.
    EXPECT_EQ(std::string(doc, no < 16 ? 2 : 1), no < 16 ? "\t{" : "{");
    EXPECT_EQ(doc[len - 1], '}');
    EXPECT_EQ(strcspn(doc, "\r\n"), len) << "no line breaks";
    Json::Value v;
    EXPECT_TRUE(ParseJson(doc, len, &v));
    EXPECT_TRUE(v.isObject());
  }
  EXPECT_EQ(DefaultDocument(-1, nullptr), nullptr);
  EXPECT_EQ(DefaultDocument(kDefaultDocumentCount, nullptr), nullptr);
}

TEST(DefaultDocuments, SmallDocumentsByteForByte) {
  struct Case {
    int no;
    const char* text;
  };
  const Case cases[] = {
      {2, "\t{\t\t\"log_index\" : -1\t}"},
      {5, "\t{\t\t\"name\" : \"ibeacon\"\t}"},
      {6, "\t{\t\t\"time\" : 100\t}"},
      {7, "\t{\t\t\"time\" : 500\t}"},
      {8, "\t{\t\t\"id\" : 0\t}"},
      {9, "\t{\t\t\"power\" : 4\t}"},
      {10, "\t{\t\t\"uuid\" : \"uuid\",\t\t\"major\" : 101,\t\t\"minor\" : 101\t}"},
      {12, "\t{\t\t\"power\" : -55\t}"},
      {13, "\t{\t\t\"model\" : 0\t}"},
      {14, "\t{\t\t\"level\" : 0,\t\t\"data\" : \"cXdlcnR5dWlv\",\t\t\"data_len\" : 9\t}"},
      {15, "\t{\t\t\"pos\" : 0\t}"},
      {16, "{\"enable\":0,\"host\":\"\",\"port\":1883}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.no);
    size_t len = 0;
    EXPECT_EQ(std::string(DefaultDocument(c.no, &len)), c.text);
  }
}

TEST(DefaultDocuments, LargeDocumentsCarryTheirValues) {
  Json::Value led, reserve, ttyio, ext, rs485, enc;
  size_t len = 0;
  const char* d = DefaultDocument(1, &len);
  ASSERT_TRUE(ParseJson(d, len, &led));
  EXPECT_EQ(led["externalcontrol_enable"].asInt(), 0);
  const Json::Value& colors = led["parkingledcolorcfg"];
  EXPECT_EQ(colors.size(), 8u);
  EXPECT_EQ(colors["parkingfreeledcolor"].asInt(), 1);
  EXPECT_EQ(colors["parkingoccupyledcolor"].asInt(), 0);
  EXPECT_EQ(colors["parkingretainledcolor"].asInt(), 2);
  EXPECT_EQ(colors["parkingalarmledcolor"].asInt(), 3);
  EXPECT_EQ(colors["parkingalarmledcolortwinkle"].asInt(), 1);

  d = DefaultDocument(0, &len);
  ASSERT_TRUE(ParseJson(d, len, &reserve));
  EXPECT_EQ(reserve["reservecfg"]["reserve"][0]["pstartsec"].asInt(), 30);
  EXPECT_EQ(reserve["reservecfg"]["reserve"][0].size(), 15u);

  d = DefaultDocument(3, &len);
  ASSERT_TRUE(ParseJson(d, len, &ttyio));
  EXPECT_EQ(ttyio["baudrate"].asInt(), 9600);

  d = DefaultDocument(4, &len);
  ASSERT_TRUE(ParseJson(d, len, &ext));
  EXPECT_EQ(ext.size(), 10u);

  d = DefaultDocument(11, &len);
  ASSERT_TRUE(ParseJson(d, len, &rs485));
  ASSERT_EQ(rs485["pro_cfg"].size(), 19u);
  EXPECT_EQ(rs485["pro_cfg"][0]["header"].asString(), "BB88");
  EXPECT_EQ(rs485["pro_cfg"][18]["end"].asString(), "33");

  d = DefaultDocument(14, &len);
  ASSERT_TRUE(ParseJson(d, len, &enc));
  std::string key = enc["data"].asString();
  std::string decoded;
  ASSERT_TRUE(kxbase::Base64::DecodeFromArray(key.data(), key.size(), kxbase::Base64::kStrict,
                                              &decoded, nullptr));
  EXPECT_EQ(decoded.size(), enc["data_len"].asUInt());
}

}  // namespace
}  // namespace businessserver
