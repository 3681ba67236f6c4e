// Builders and parsers of the SDK's JSON texts.
#include "json_trans.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <string.h>

#include "base64.h"

namespace {

using opensdk::JsonTrans;

Json::Value Parse(const std::string& text) {
  Json::Value v;
  Json::Reader reader;
  EXPECT_TRUE(reader.parse(text, v)) << text;
  return v;
}

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

TEST(JsonTransBuild, EveryBuilderProducesItsObject) {
  JsonTrans jt;
  KX_TM tm = {2024, 2, 29, 23, 59, -1};
  struct Case {
    std::string text;
    std::string expected;  // compact JSON of the whole object
  };
  const Case cases[] = {
      {jt.BuildRs485Cfg(19200, 1, 7, 2),
       R"({"type":"set_ttyio_cfg","body":{"ttyionum":2,"baudrate":19200,"checkbit":1,)"
       R"("databit":7,"stopbit":2}})"},
      {jt.BuildNetworkParam("192.168.1.9", "255.255.255.0", "192.168.1.1", "8.8.8.8"),
       R"({"type":"set_device_net","body":{"deviceip":"192.168.1.9","netmask":"255.255.255.0",)"
       R"("gateway":"192.168.1.1","dnsserver":"8.8.8.8"}})"},
      {jt.BuildNetworkParam("10.0.0.2", nullptr, nullptr, nullptr),
       R"({"type":"set_device_net","body":{"deviceip":"10.0.0.2"}})"},
      {jt.BuildNetworkParam(nullptr, nullptr, "10.0.0.1", nullptr),
       R"({"type":"set_device_net","body":{"gateway":"10.0.0.1"}})"},
      {jt.BuildRebootCmd(), R"({"type":"cmd","body":{"cmdline":"reboot"}})"},
      {jt.BuildDevTimeJson(&tm),
       R"({"type":"set_device_time","body":{"devicetime":{"d_year":2024,"d_mon":2,"d_day":29,)"
       R"("d_hour":23,"d_min":59,"d_sec":-1}}})"},
      {jt.BuildForseTrigger(), R"({"type":"avs_parking_trigger"})"},
      {jt.BuildHaltSerialOutput(1), R"({"type":"set_ttyio_halt","body":{"halt":1}})"},
      {jt.BuildGetJsonByType("get_ttyio_cfg"), R"({"type":"get_ttyio_cfg"})"},
      {jt.BuildGetJsonByType("get_rec_dis"), R"({"type":"get_rec_dis"})"},
      {jt.BuildLedStatus(LED_INDEX_LED23), R"({"type":"set_dev_led","body":{"led":7}})"},
      {jt.BuildSetCtrlMdl(1), R"({"type":"set_ctr_mdl","body":{"model":1}})"},
      {jt.BuildSetRecDis(6), R"({"type":"set_rec_dis","body":{"model":6}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(Parse(c.text), Parse(c.expected));
    EXPECT_EQ(c.text.back(), '\n');  // the styled writer's form
  }
}

TEST(JsonTransBuild, StyledTextIsTheWritersForm) {
  EXPECT_EQ(JsonTrans().BuildSetCtrlMdl(1),
            "{\n   \"body\" : {\n      \"model\" : 1\n   },\n   \"type\" : \"set_ctr_mdl\"\n}\n");
}

TEST(JsonTransBuild, SerialDataIsBase64WithUnsignedLength) {
  JsonTrans jt;
  const std::string cases[] = {"", Bytes({0x00, 0xFF, 0x7F}), std::string(1500, '\xAA')};
  for (const auto& bytes : cases) {
    SCOPED_TRACE(bytes.size());
    Json::Value v = Parse(jt.BuildWriteDataToRs485(
        reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
    EXPECT_EQ(v["type"], "send_ttyio_data");
    EXPECT_EQ(v["body"]["ttyionum"], 2);
    EXPECT_EQ(v["body"]["source"], "Baylink");
    ASSERT_TRUE(v["body"]["data_len"].isUInt());
    EXPECT_EQ(v["body"]["data_len"].asUInt(), bytes.size());
    std::string text = v["body"]["data"].asString(), decoded;
    ASSERT_TRUE(kxbase::Base64::DecodeFromArray(text.data(), text.size(), 21, &decoded, nullptr));
    EXPECT_EQ(decoded, bytes);
  }
}

TEST(JsonTransParse, JudgeJsonRet) {
  struct Case {
    std::string reply;
    int result;
  };
  const Case cases[] = {
      {Bytes({0, 0, 0, 0}), 0},
      {Bytes({0, 0, 0, 1}), -1},
      {Bytes({1, 0, 0, 0}), -1},
      {Bytes({0xFF, 0xFF, 0xFF, 0xFF}), -1},
      {R"({"state":200})", 0},
      {R"({"state":200,"error_msg":"All done","type":"set_ctr_mdl"})", 0},
      {R"({"state":"200"})", -1},
      {R"({"state":404,"error_msg":"set error"})", -1},
      {R"({"error_msg":"All done"})", -1},
      {R"({"state":null})", -1},
      {R"({"state":{}})", -1},
      {R"([200])", -1},
      {"200 ", -1},  // four bytes: read as a non-zero status
      {"state: 200", -1},
      {"", -1},
      // nesting deeper than the reader allows: it throws, the parser fails
      {R"({"state":200,"x":)" + std::string(1100, '[') + std::string(1100, ']') + "}", -1},
  };
  JsonTrans jt;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(jt.JudgeJsonRet(c.reply.data(), static_cast<int>(c.reply.size())), c.result);
  }
  EXPECT_EQ(jt.JudgeJsonRet(nullptr, 13), -1);
}

TEST(JsonTransParse, GetRepBodyIgnoresTheState) {
  JsonTrans jt;
  struct Case {
    std::string reply;
    int result;
    std::string body;
  };
  const Case cases[] = {
      {R"({"state":404,"body":{"a":1}})", 0, R"({"a":1})"},
      {R"({"body":[1,2]})", 0, "[1,2]"},
      {R"({"state":200})", -1, "null"},
      {"[1]", -1, "null"},
      {"not json", -1, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    Json::Value body;
    EXPECT_EQ(jt.GetRepBody(c.reply.data(), static_cast<int>(c.reply.size()), &body), c.result);
    EXPECT_EQ(body, Parse(c.body));
  }
  EXPECT_EQ(jt.GetRepBody(nullptr, 0, nullptr), -1);
}

TEST(JsonTransParse, Rs485Cfg) {
  struct Case {
    std::string reply;
    int result;
    int baud, check, data, stop;
  };
  const Case cases[] = {
      {R"({"state":200,"body":{"ttyionum":2,"baudrate":9600,"checkbit":0,"databit":8,"stopbit":1}})",
       0, 9600, 0, 8, 1},
      {R"({"body":{"baudrate":115200,"checkbit":2,"databit":7,"stopbit":2}})", 0, 115200, 2, 7, 2},
      {R"({"body":{"baudrate":"9600","checkbit":0,"databit":8,"stopbit":1}})", -1, -5, -5, -5, -5},
      {R"({"body":{"baudrate":9600,"checkbit":0,"databit":8}})", -1, -5, -5, -5, -5},
      {R"({"body":{"baudrate":9600,"checkbit":0,"databit":8,"stopbit":[1]}})", -1, -5, -5, -5, -5},
      {R"({"body":7})", -1, -5, -5, -5, -5},
      {R"({"state":200})", -1, -5, -5, -5, -5},
      {Bytes({0, 0, 0, 0}), -1, -5, -5, -5, -5},
      {"", -1, -5, -5, -5, -5},
  };
  JsonTrans jt;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    int v[4] = {-5, -5, -5, -5};
    EXPECT_EQ(jt.ParseRs485CfgToInt(c.reply.data(), static_cast<int>(c.reply.size()), &v[0], &v[1],
                                    &v[2], &v[3]),
              c.result);
    EXPECT_EQ(v[0], c.baud);
    EXPECT_EQ(v[1], c.check);
    EXPECT_EQ(v[2], c.data);
    EXPECT_EQ(v[3], c.stop);
  }
}

TEST(JsonTransParse, NetCfgAddressFitsSeventeenBytes) {
  const std::string ip16 = "255.255.255.2550";  // 16 characters
  const std::string ip17 = "255.255.255.25500";
  struct Case {
    std::string reply;
    int result;
    std::string ip;
  };
  const Case cases[] = {
      {R"({"state":200,"body":{"deviceip":"192.168.1.9","netmask":"255.255.255.0"}})", 0,
       "192.168.1.9"},
      {R"({"body":{"deviceip":")" + ip16 + R"("}})", 0, ip16},
      {R"({"body":{"deviceip":")" + ip17 + R"("}})", -1, ""},
      {R"({"body":{"deviceip":""}})", 0, ""},
      {R"({"body":{"deviceip":3232235785}})", -1, ""},
      {R"({"body":{"netmask":"255.0.0.0"}})", -1, ""},
      {R"({"state":200})", -1, ""},
      {"{", -1, ""},
  };
  JsonTrans jt;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    char buf[24];
    memset(buf, '#', sizeof buf);
    EXPECT_EQ(jt.ParseNetCfgToIpStr(c.reply.data(), static_cast<int>(c.reply.size()), buf),
              c.result);
    if (c.result == 0) {
      EXPECT_EQ(std::string(buf), c.ip);
      EXPECT_EQ(buf[17], '#');  // at most 17 bytes written
    } else {
      EXPECT_EQ(buf[0], '#');  // untouched
    }
  }
  std::string ok = R"({"body":{"deviceip":"1.2.3.4"}})";
  EXPECT_EQ(jt.ParseNetCfgToIpStr(ok.data(), static_cast<int>(ok.size()), nullptr), -1);
}

TEST(JsonTransParse, ModelRepliesMustMatchTheirTypeAndState) {
  struct Case {
    std::string reply;
    int ctr_result, rec_result, model;
  };
  const Case cases[] = {
      {R"({"type":"get_ctr_mdl","state":200,"error_msg":"All done","body":{"model":1}})", 0, -1, 1},
      {R"({"type":"get_rec_dis","state":200,"body":{"model":6}})", -1, 0, 6},
      {R"({"type":"get_ctr_mdl","state":"200","body":{"model":1}})", -1, -1, -5},
      {R"({"type":"get_ctr_mdl","state":404,"body":{"model":1}})", -1, -1, -5},
      {R"({"type":"get_ctr_mdl","state":200,"body":{"model":"1"}})", -1, -1, -5},
      {R"({"type":"get_ctr_mdl","state":200,"body":{}})", -1, -1, -5},
      {R"({"type":"get_ctr_mdl","state":200})", -1, -1, -5},
      {R"({"type":7,"state":200,"body":{"model":1}})", -1, -1, -5},
      {R"({"state":200,"body":{"model":1}})", -1, -1, -5},
      {R"({"type":"get_ctr_mdl ","state":200,"body":{"model":1}})", -1, -1, -5},
      {Bytes({0, 0, 0, 0}), -1, -1, -5},
      {"", -1, -1, -5},
  };
  JsonTrans jt;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    int n = static_cast<int>(c.reply.size());
    int ctr = -5, rec = -5;
    EXPECT_EQ(jt.ParseCtrlMdlToInt(c.reply.data(), n, &ctr), c.ctr_result);
    EXPECT_EQ(jt.ParseRecDisToInt(c.reply.data(), n, &rec), c.rec_result);
    EXPECT_EQ(c.ctr_result == 0 ? ctr : rec, c.model);
  }
}

TEST(JsonTransParse, TtyioDataBroadcast) {
  struct Case {
    std::string text;
    int result;
    std::string bytes;
    int count;
  };
  const Case cases[] = {
      {R"({"type":"ttyio_data_bro","body":{"data":"AQID","data_len":3}})", 0, "\x01\x02\x03", 3},
      // the announced length may exceed the data; the caller limits it
      {R"({"type":"ttyio_data_bro","body":{"data":"AQID","data_len":2000}})", 0, "\x01\x02\x03",
       2000},
      {R"({"type":"ttyio_data_bro","body":{"data":"","data_len":-4}})", 0, "", -4},
      {R"({"type":"ttyio_data_bro","body":{"data":"AQ I D","data_len":3}})", -1, "keep", -5},
      {R"({"type":"ttyio_data_bro","body":{"data":"AQID"}})", -1, "keep", -5},
      {R"({"type":"ttyio_data_bro","body":{"data":"AQID","data_len":"3"}})", -1, "keep", -5},
      {R"({"type":"ttyio_data_bro","body":{"data":12,"data_len":3}})", -1, "keep", -5},
      {R"({"type":"framestatus_changed","body":{"data":"AQID","data_len":3}})", -1, "keep", -5},
      {R"({"body":{"data":"AQID","data_len":3}})", -1, "keep", -5},
      {"ttyio_data_bro", -1, "keep", -5},
  };
  JsonTrans jt;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string bytes = "keep";
    int count = -5;
    EXPECT_EQ(
        jt.ParseTtyioDataToStr(c.text.data(), static_cast<int>(c.text.size()), &bytes, &count),
        c.result);
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(count, c.count);
  }
}

}  // namespace
