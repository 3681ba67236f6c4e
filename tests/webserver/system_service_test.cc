// The system service simulator's answers, as the web server and the SDK read
// them.
#include "system_service.h"

#include <gtest/gtest.h>

#include <fstream>

#include "services.h"

namespace {

Json::Value Parse(const std::string& text) {
  Json::Value v;
  Json::Reader reader;
  EXPECT_TRUE(reader.parse(text, v)) << text;
  return v;
}

Json::Value Settings() {
  Json::Value s;
  s["user"] = "admin";
  s["password"] = "pw";
  s["deviceip"] = "10.0.0.2";
  s["devicename"] = "cam";
  return s;
}

Json::Value NetSettings() {
  Json::Value s = Settings();
  s["netmask"] = "255.255.255.0";
  s["gateway"] = "10.0.0.1";
  s["dnsserver"] = "10.0.0.1";
  return s;
}

TEST(SystemService, ChecksAndHandsOutTheLogin) {
  syssvc::SystemService svc(Settings());
  struct Case {
    std::string body;
    int state;
  };
  const Case cases[] = {
      {"{\"user\":\"admin\",\"password\":\"pw\"}", 200},
      {"{\"user\":\"admin\",\"password\":\"PW\"}", 400},
      {"{\"user\":\"admin\"}", 400},
      {"{\"user\":\"admin\",\"password\":1}", 400},
      {"\"admin:pw\"", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Json::Value r = Parse(svc.Handle("SYS_REQUEST_MESSAGE",
                                     "{\"type\":\"check_user_pass\",\"body\":" + c.body + "}"));
    EXPECT_EQ(r["state"], c.state);
    EXPECT_EQ(r["type"], "check_user_pass");
  }
  // The credential fetch arrives with its terminating zero byte.
  Json::Value r = Parse(
      svc.Handle("SYS_REQUEST_MESSAGE", std::string(" { \"type\":\"get_user_pass\" }\0", 28)));
  EXPECT_EQ(r["state"], 200);
  EXPECT_EQ(r["body"]["user"], "admin");
  EXPECT_EQ(r["body"]["password"], "pw");
}

TEST(SystemService, AnswersDeviceRequestsAndRefusesTheRest) {
  syssvc::SystemService svc(NetSettings());
  EXPECT_EQ(
      Parse(svc.Handle("SYS_REQUEST_MESSAGE", "{\"type\":\"get_device_net\"}"))["body"]["deviceip"],
      "10.0.0.2");
  EXPECT_EQ(Parse(svc.Handle(
                "SYS_REQUEST_MESSAGE",
                "{\"type\":\"set_device_net\",\"body\":{\"deviceip\":\"10.0.0.9\"}}"))["state"],
            200);
  EXPECT_EQ(Parse(svc.Handle("SYS_GET_DEVICE_IP", ""))["body"]["deviceip"], "10.0.0.9");
  EXPECT_EQ(Parse(svc.Handle("SYS_SET_DEVICE_IP", "{\"deviceip\":5}"))["state"], 404);
  EXPECT_EQ(Parse(svc.Handle("SYS_SET_DEVICE_NAME", "{\"devicename\":\"gate 2\"}"))["state"], 200);
  EXPECT_EQ(Parse(svc.Handle("SYS_GET_DEVICE_NAME", ""))["body"]["devicename"], "gate 2");
  EXPECT_TRUE(Parse(svc.Handle("SYS_GET_DEVICE_TIME", ""))["body"]["devicetime"]["d_year"].isInt());
  EXPECT_EQ(
      Parse(svc.Handle("HTTP_REQUEST_MESSAGE",
                       "{\"type\":\"del_sdk_server\",\"body\":{\"s_id\":5,\"type\":0}}"))["state"],
      200);
  EXPECT_EQ(Parse(svc.Handle("SYS_REQUEST_MESSAGE", "{\"type\":\"format_disk\"}"))["state"], 403);
  EXPECT_EQ(Parse(svc.Handle("SYS_REQUEST_MESSAGE", "nonsense"))["state"], 402);
}

TEST(SystemService, NetworkSettingsMustFormAUsableInterface) {
  struct Case {
    const char* body;
    int state;
  };
  const Case cases[] = {
      {"{\"deviceip\":\"10.0.0.9\"}", 200},
      {"{\"deviceip\":\"10.0.0.9\",\"netmask\":\"255.255.0.0\",\"gateway\":\"10.0.7.1\"}", 200},
      {"{\"gateway\":\"10.0.1.1\"}", 404},     // outside the subnet
      {"{\"gateway\":\"10.0.0.2\"}", 404},     // the device itself
      {"{\"netmask\":\"255.0.255.0\"}", 404},  // not contiguous
      {"{\"netmask\":\"0.0.0.0\"}", 404},
      {"{\"deviceip\":\"10.0.0.256\"}", 404},
      {"{\"deviceip\":\"10.0.0\"}", 404},
      {"{\"dnsserver\":\"dns.example\"}", 404},
      {"{\"deviceip\":5}", 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    syssvc::SystemService svc(NetSettings());
    EXPECT_EQ(Parse(svc.Handle("SYS_SET_DEVICE_IP", c.body))["state"], c.state);
    EXPECT_EQ(svc.TakeChanges().settings, c.state == 200);
    if (c.state != 200) {
      EXPECT_EQ(svc.settings(), NetSettings());
    }
  }
  // The same rules through the system request.
  syssvc::SystemService svc(NetSettings());
  EXPECT_EQ(Parse(svc.Handle(
                "SYS_REQUEST_MESSAGE",
                "{\"type\":\"set_device_net\",\"body\":{\"gateway\":\"9.9.9.9\"}}"))["state"],
            404);
}

TEST(SystemService, DeviceNameIsCheckedAndAnnounced) {
  struct Case {
    const char* body;
    int state;
  };
  const Case cases[] = {
      {"{\"devicename\":\"gate 2\"}", 200},
      {"{\"devicename\":\"parking-level-2-east\"}", 200},  // 20 bytes
      {"{\"devicename\":\"parking-level-2-east!\"}", 404},
      {"{\"devicename\":\"\"}", 404},
      {"{\"devicename\":\"a\\nb\"}", 404},
      {"{\"devicename\":7}", 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    syssvc::SystemService svc(Settings());
    EXPECT_EQ(Parse(svc.Handle("SYS_SET_DEVICE_NAME", c.body))["state"], c.state);
    syssvc::SystemService::Changes changes = svc.TakeChanges();
    EXPECT_EQ(changes.device_name, c.state == 200);
    EXPECT_FALSE(svc.TakeChanges().device_name);  // taken once
  }
}

TEST(SystemService, ClockIsSetAndKept) {
  syssvc::SystemService svc(Settings());
  const char* set =
      "{\"devicetime\":{\"d_year\":2031,\"d_mon\":2,\"d_day\":28,\"d_hour\":13,"
      "\"d_min\":14,\"d_sec\":15}}";
  EXPECT_EQ(Parse(svc.Handle("SYS_SET_DEVICE_TIME", set))["state"], 200);
  EXPECT_TRUE(svc.TakeChanges().settings);
  Json::Value t = Parse(svc.Handle("SYS_GET_DEVICE_TIME", ""))["body"]["devicetime"];
  EXPECT_EQ(t["d_year"], 2031);
  EXPECT_EQ(t["d_mon"], 2);
  EXPECT_EQ(t["d_day"], 28);
  EXPECT_EQ(t["d_hour"], 13);
  // A restart with the saved settings keeps the camera's clock.
  syssvc::SystemService again(svc.settings());
  EXPECT_EQ(Parse(again.Handle("SYS_GET_DEVICE_TIME", ""))["body"]["devicetime"]["d_year"], 2031);
  for (const char* bad : {"{\"devicetime\":{\"d_year\":2031,\"d_mon\":2,\"d_day\":30,"
                          "\"d_hour\":1,\"d_min\":1,\"d_sec\":1}}",
                          "{\"devicetime\":{\"d_year\":2031,\"d_mon\":13,\"d_day\":1,"
                          "\"d_hour\":1,\"d_min\":1,\"d_sec\":1}}",
                          "{\"devicetime\":{\"d_year\":\"2031\"}}", "{}"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Parse(svc.Handle("SYS_SET_DEVICE_TIME", bad))["state"], 404);
  }
  EXPECT_EQ(Parse(svc.Handle("SYS_GET_DEVICE_TIME", ""))["body"]["devicetime"]["d_day"], 28);
}

TEST(SystemService, SavedSettingsLoadAgain) {
  std::string dir = testsupport::MakeTempDir("syssvc");
  syssvc::SystemService svc(NetSettings());
  svc.Handle("SYS_SET_DEVICE_NAME", "{\"devicename\":\"gate 9\"}");
  ASSERT_TRUE(syssvc::SystemService::SaveSettings(dir + "/s.json", svc.settings()));
  Json::Value v;
  ASSERT_TRUE(syssvc::SystemService::LoadSettings(dir + "/s.json", &v));
  EXPECT_EQ(v["devicename"], "gate 9");
  EXPECT_EQ(v["password"], "pw");
  EXPECT_FALSE(syssvc::SystemService::SaveSettings(dir + "/missing/s.json", v));
}

TEST(SystemService, SettingsNeedUserAndPassword) {
  std::string dir = testsupport::MakeTempDir("syssvc");
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {{"{\"user\":\"a\",\"password\":\"b\"}", true},
                        {"{\"user\":\"a\"}", false},
                        {"not json", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::ofstream(dir + "/s.json") << c.text;
    Json::Value v;
    EXPECT_EQ(syssvc::SystemService::LoadSettings(dir + "/s.json", &v), c.ok);
  }
  Json::Value v;
  EXPECT_FALSE(syssvc::SystemService::LoadSettings(dir + "/missing.json", &v));
  // The repository's default settings load.
  EXPECT_TRUE(
      syssvc::SystemService::LoadSettings(testsupport::SourcePath("conf/system-service.json"), &v));
}

}  // namespace
