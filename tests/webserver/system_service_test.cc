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
  syssvc::SystemService svc(Settings());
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
