// Setting bodies refused before they are stored.
#include "setting_checks.h"

#include <gtest/gtest.h>
#include <string.h>

#include "json_text.h"

namespace businessserver {
namespace {

Json::Value Parse(const char* text) {
  Json::Value v;
  EXPECT_TRUE(ParseJson(text, strlen(text), &v)) << text;
  return v;
}

TEST(DevicePositionValid, OnlyTheFourPositionGroups) {
  struct Case {
    const char* body;
    bool valid;
  };
  const Case cases[] = {
      {R"({"pos": 0})", true},     {R"({"pos": 3})", true},    {R"({"pos": 2.0})", true},
      {R"({"pos": 4})", false},    {R"({"pos": 7})", false},   {R"({"pos": -1})", false},
      {R"({"pos": 1.5})", false},  {R"({"pos": "1"})", false}, {R"({"pos": true})", false},
      {R"({"pos": null})", false}, {R"({"pos": [1]})", false}, {R"({})", false},
      {R"([1])", false},           {R"(null)", false},         {R"({"pos": 4294967296})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(DevicePositionValid(Parse(c.body)), c.valid);
  }
}

TEST(ColorDocumentKindsValid, EveryPresentColourMemberIsAnInteger) {
  struct Case {
    const char* body;
    bool valid;
  };
  const Case cases[] = {
      {R"({"externalcontrol_enable": 0, "parkingledcolorcfg": {"parkingfreeledcolor": 1,
          "parkingfreeledcolortwinkle": 0, "parkingoccupyledcolor": 0,
          "parkingoccupyledcolortwinkle": 0, "parkingretainledcolor": 2,
          "parkingretainledcolortwinkle": 0, "parkingalarmledcolor": 3,
          "parkingalarmledcolortwinkle": 1}})",
       true},
      {R"({"parkingledcolorcfg": {"parkingfreeledcolor": 5}})", true},
      {R"({"externalcontrol_enable": 1})", true},
      {R"({"other": "text", "parkingledcolorcfg": {"note": "kept"}})", true},
      {R"(null)", true},
      {R"({"parkingledcolorcfg": {"parkingoccupyledcolor": "red"}})", false},
      {R"({"parkingledcolorcfg": {"parkingfreeledcolor": "1"}})", false},
      {R"({"parkingledcolorcfg": {"parkingretainledcolor": 2.5}})", false},
      {R"({"parkingledcolorcfg": {"parkingalarmledcolor": [3]}})", false},
      {R"({"parkingledcolorcfg": {"parkingalarmledcolor": 4294967296}})", false},
      {R"({"parkingledcolorcfg": {"parkingfreeledcolortwinkle": true}})", false},
      {R"({"parkingledcolorcfg": {"parkingoccupyledcolortwinkle": null}})", false},
      {R"({"parkingledcolorcfg": {"parkingretainledcolortwinkle": {}}})", false},
      {R"({"parkingledcolorcfg": {"parkingalarmledcolortwinkle": "1"}})", false},
      {R"({"parkingledcolorcfg": "colours"})", false},
      {R"({"parkingledcolorcfg": null})", false},
      {R"({"externalcontrol_enable": "1"})", false},
      {R"([1, 2])", false},
      {R"("text")", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(ColorDocumentKindsValid(Parse(c.body)), c.valid);
  }
}

TEST(SiteConfigValid, EnableHostAndPortAreChecked) {
  struct Case {
    std::string body;
    bool valid;
  };
  const std::string long_host(253, 'a');
  const Case cases[] = {
      {R"({"enable": 0, "host": "", "port": 1883})", true},
      {R"({"enable": 1, "host": "site.example", "port": 1})", true},
      {R"({"enable": 1, "host": "10.77.0.254", "port": 65535})", true},
      {R"({"enable": 1, "host": "fd00::1", "port": 8883})", true},
      {R"({"enable": 1, "host": ")" + long_host + R"(", "port": 1883})", true},
      {R"({"enable": 1, "host": ")" + long_host + R"(a", "port": 1883})", false},
      {R"({"enable": 2, "host": "", "port": 1883})", false},
      {R"({"enable": "1", "host": "", "port": 1883})", false},
      {R"({"enable": 1, "host": "a b", "port": 1883})", false},
      {R"({"enable": 1, "host": "a/b", "port": 1883})", false},
      {R"({"enable": 1, "host": "-x", "port": 1883})", false},
      {R"({"enable": 1, "host": 5, "port": 1883})", false},
      {R"({"enable": 1, "host": "h", "port": 0})", false},
      {R"({"enable": 1, "host": "h", "port": 65536})", false},
      {R"({"enable": 1, "host": "h", "port": "1883"})", false},
      {R"({"enable": 1, "host": "h"})", false},
      {R"({"host": "h", "port": 1883})", false},
      {R"([1])", false},
      {R"(null)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(SiteConfigValid(Parse(c.body.c_str())), c.valid);
  }
}

}  // namespace
}  // namespace businessserver
