// The GB2312 converter both ways.
#include "gb2312_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform_constants.h"

namespace {

TEST(Gb2312Text, ToUtf8StopsAtTheFirstBadSequence) {
  struct Case {
    const char* name;
    std::string gb;
    bool ok;
    std::string utf8;
  };
  const Case cases[] = {
      {"empty", "", true, ""},
      {"ASCII", "ABC123", true, "ABC123"},
      {"plate", "\xD4\xC1" "B12345", true, "粤B12345"},
      {"no-plate text", platform::kNoPlateText, true, "_无_"},
      {"two characters", "\xBE\xA9\xD4\xC1", true, "京粤"},
      {"invalid pair", "A\xFF\xFF" "B", false, "A"},
      {"cut-off character", "AB\xD4", false, "AB"},
      {"long text crosses the buffer", std::string(300, 'x') + "\xCE\xDE", true,
       std::string(300, 'x') + "无"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "stale";
    EXPECT_EQ(platform::Gb2312ToUtf8(c.gb, &out), c.ok);
    EXPECT_EQ(out, c.utf8);
  }
}

TEST(Gb2312Text, FromUtf8AllOrNothing) {
  struct Case {
    const char* name;
    std::string utf8;
    bool ok;
    std::string gb;  // *out afterwards
  };
  const Case cases[] = {
      {"empty", "", true, ""},
      {"plate", "粤B12345", true, "\xD4\xC1" "B12345"},
      {"no-plate text", "_无_", true, platform::kNoPlateText},
      {"character GB2312 lacks", "A€", false, "kept"},
      {"malformed UTF-8", "A\xC3", false, "kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "kept";
    EXPECT_EQ(platform::Utf8ToGb2312(c.utf8, &out), c.ok);
    EXPECT_EQ(out, c.gb);
  }
}

TEST(PlatformConstants, NoPlateTextIsFourBytesAndItsTerminator) {
  EXPECT_EQ(std::string(platform::kNoPlateText, sizeof platform::kNoPlateText),
            std::string("\x5F\xCE\xDE\x5F\0", 5));
  EXPECT_EQ(platform::kNoPlateTextLength, 4u);
}

}  // namespace
