// Colour choice of the LED indication from the colour settings document.
#include "led_rules.h"

#include <gtest/gtest.h>
#include <string.h>

#include "json_text.h"
#include "setting_keys.h"

namespace businessserver {
namespace {

Json::Value DefaultColours() {
  size_t len = 0;
  const char* text = DefaultDocument(1, &len);
  Json::Value cfg;
  EXPECT_TRUE(ParseJson(text, len, &cfg));
  return cfg;
}

TEST(LedRules, DefaultColourOfEachState) {
  const Json::Value cfg = DefaultColours();
  struct Case {
    int state;
    bool known;
    int color;
  };
  const Case cases[] = {{0, true, 1},  {1, true, 0},   {2, true, 2},   {3, true, 3},
                        {4, false, 6}, {-1, false, 6}, {100, false, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    int color = 6;  // the colour before: kept for unknown states
    EXPECT_EQ(StateColor(cfg, c.state, &color), c.known);
    EXPECT_EQ(color, c.color);
  }
}

TEST(LedRules, ExternalStateOnlyWhenEnabled) {
  Json::Value cfg = DefaultColours();
  EXPECT_EQ(LedState(cfg, 1, 2), 1);
  cfg["externalcontrol_enable"] = 1;
  EXPECT_EQ(LedState(cfg, 1, 2), 2);
  cfg["externalcontrol_enable"] = 7;
  EXPECT_TRUE(ExternalControlEnabled(cfg));
}

TEST(LedRules, MissingMembersReadAsZero) {
  Json::Value cfg(Json::objectValue);
  int color = 5;
  EXPECT_FALSE(ExternalControlEnabled(cfg));
  EXPECT_TRUE(StateColor(cfg, 3, &color));
  EXPECT_EQ(color, 0);
}

TEST(LedRules, MembersOfTheWrongKindThrow) {
  struct Case {
    const char* what;
    const char* doc;
  };
  const Case cases[] = {
      {"enable as text", R"({"externalcontrol_enable": "1", "parkingledcolorcfg": {}})"},
      {"colour as text", R"({"parkingledcolorcfg": {"parkingfreeledcolor": "red"}})"},
      {"colours not an object", R"({"parkingledcolorcfg": 5})"},
      {"document not an object", R"([1, 2, 3])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json::Value cfg;
    ASSERT_TRUE(ParseJson(c.doc, strlen(c.doc), &cfg));
    int color = 6;
    EXPECT_THROW(StateColor(cfg, LedState(cfg, 0, 0), &color), Json::LogicError);
    EXPECT_EQ(color, 6);
  }
}

}  // namespace
}  // namespace businessserver
