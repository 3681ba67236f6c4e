#include "base64.h"

#include <gtest/gtest.h>

using kxbase::Base64;

TEST(Base64, EncodesStandardAlphabetWithPadding) {
  struct Case { std::string in, out; };
  const Case cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"},
      {std::string("\xff\xfe\x00", 3), "//4A"}, {"\x01\x02\x03", "AQID"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    std::string out = "keep:";
    ASSERT_TRUE(Base64::EncodeFromArray(c.in.data(), c.in.size(), &out));
    EXPECT_EQ(out, "keep:" + c.out);  // appends
  }
}

TEST(Base64, StrictAcceptsOnlyCompletePaddedText) {
  struct Case { std::string text; bool ok; std::string bytes; };
  const Case cases[] = {
      {"AQID", true, "\x01\x02\x03"},
      {"Zm8=", true, "fo"},
      {"Zg==", true, "f"},
      {"", true, ""},
      {"Zm8", false, ""},        // padding required
      {"Zg", false, ""},
      {"Zm9v Zg==", false, ""},  // white space
      {"Zm9v\nZg==", false, ""},
      {"Zm9v!g==", false, ""},   // outside the alphabet
      {"Zm=v", false, ""},       // padding inside
      {"Zh==", false, ""},       // non-zero trailing bits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string out;
    bool ok = Base64::DecodeFromArray(c.text.data(), c.text.size(), Base64::kStrict, &out, nullptr);
    EXPECT_EQ(ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(out, c.bytes);
    }
  }
}

TEST(Base64, LenientSkipsForeignCharactersAndMissingPadding) {
  struct Case { std::string text; std::string bytes; };
  const Case cases[] = {
      {"AQID", "\x01\x02\x03"},
      {"Zm8", "fo"},              // padding optional
      {"Zg", "f"},
      {"Zm9v\r\nYm Fy", "foobar"},  // white space and line breaks skipped
      {"Z*m*9*v", "foo"},         // any foreign character skipped
      {"Zm8=junk", "fo"},         // padding ends the data
      {"Z", ""},                  // a lone sextet makes no byte
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string out = "stale";
    EXPECT_TRUE(
        Base64::DecodeFromArray(c.text.data(), c.text.size(), Base64::kLenient, &out, nullptr));
    EXPECT_EQ(out, c.bytes);
  }
}

TEST(Base64, RoundTripsEveryByteValue) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  for (size_t n = 0; n <= bytes.size(); n += 37) {
    std::string text, back;
    Base64::EncodeFromArray(bytes.data(), n, &text);
    ASSERT_TRUE(Base64::DecodeFromArray(text.data(), text.size(), Base64::kStrict, &back, nullptr));
    EXPECT_EQ(back, bytes.substr(0, n));
  }
}

TEST(Base64, RejectsUnknownFlagAndNullOutput) {
  std::string out;
  EXPECT_FALSE(Base64::DecodeFromArray("AQID", 4, 0, &out, nullptr));
  EXPECT_FALSE(Base64::DecodeFromArray("AQID", 4, Base64::kStrict, nullptr, nullptr));
  EXPECT_FALSE(Base64::EncodeFromArray("x", 1, nullptr));
}
