#include "bus_names.h"

#include <gtest/gtest.h>

#include <string>

namespace dpclient {
namespace {

TEST(BusNames, EncodesEverythingOutsideTheSafeSet) {
  struct Case {
    std::string name, encoded;
  };
  const Case cases[] = {
      {"BUS_REQUEST_MESSAGE", "BUS_REQUEST_MESSAGE"},
      {"a.b-c_d09", "a.b-c_d09"},
      {"a/b", "a%2Fb"},
      {"+", "%2B"},
      {"#", "%23"},
      {"%", "%25"},
      {"sp ace", "sp%20ace"},
      {"\xC3\xA9t\xC3\xA9", "%C3%A9t%C3%A9"},
      {"\x01\x7F\xFF", "%01%7F%FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoded);
    EXPECT_EQ(EncodeName(c.name), c.encoded);
    std::string back;
    ASSERT_TRUE(DecodeName(c.encoded, &back));
    EXPECT_EQ(back, c.name);
    EXPECT_EQ(MessageTopic(c.name), "dp/m/" + c.encoded);
  }
}

TEST(BusNames, EveryByteRoundTrips) {
  for (int b = 1; b < 256; ++b) {
    std::string name = "x" + std::string(1, static_cast<char>(b)) + "y";
    std::string encoded = EncodeName(name);
    EXPECT_EQ(encoded.find_first_of("/+#"), std::string::npos) << b;
    std::string back;
    ASSERT_TRUE(DecodeName(encoded, &back)) << b;
    EXPECT_EQ(back, name) << b;
  }
}

TEST(BusNames, RejectsEncodingsItNeverProduces) {
  const char* bad[] = {"%2", "%", "%zz", "%2f", "%41", "a/b", "a+b", "a b"};
  for (const char* e : bad) {
    SCOPED_TRACE(e);
    std::string name;
    EXPECT_FALSE(DecodeName(e, &name));
  }
}

TEST(BusNames, NameFromTopic) {
  struct Case {
    const char* topic;
    bool ok;
    std::string name;
  };
  const std::string longest(63, 'n');
  const Case cases[] = {
      {"dp/m/BUS_SIMULATOR_TRIGGER", true, "BUS_SIMULATOR_TRIGGER"},
      {"dp/m/a%2Fb%23", true, "a/b#"},
      {"dp/r/dp-1-abc", false, ""},
      {"dp/m/", false, ""},
      {"dp/m/a%00b", false, ""},
      {"dp/mX", false, ""},
      {nullptr, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.topic ? c.topic : "(null)");
    std::string name;
    EXPECT_EQ(NameFromTopic(c.topic, &name), c.ok);
    if (c.ok) {
      EXPECT_EQ(name, c.name);
    }
  }
  std::string name;
  EXPECT_TRUE(NameFromTopic(MessageTopic(longest).c_str(), &name));
  EXPECT_FALSE(NameFromTopic(MessageTopic(longest + "n").c_str(), &name));
}

TEST(BusNames, ValidNamesFitTheRecord) {
  EXPECT_FALSE(IsValidName(nullptr));
  EXPECT_FALSE(IsValidName(""));
  EXPECT_TRUE(IsValidName("a"));
  EXPECT_TRUE(IsValidName(std::string(63, 'a').c_str()));
  EXPECT_FALSE(IsValidName(std::string(64, 'a').c_str()));
  EXPECT_EQ(ReplyTopic("dp-7-00ff"), "dp/r/dp-7-00ff");
}

}  // namespace
}  // namespace dpclient
