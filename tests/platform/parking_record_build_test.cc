#include "tools/parking_record_build.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

namespace dpctl {
namespace {

std::string Plate(const KX_ParkingResult& s) {
  return std::string(s.license, strnlen(s.license, sizeof s.license));
}

TEST(ParkingRecordBuild, DefaultsAreThreeFreeEnabledSpacesWithoutPlate) {
  ResultMessage m;
  std::string error;
  ASSERT_TRUE(BuildResultMessage({}, &m, &error)) << error;
  EXPECT_EQ(m.name, "AVS_SIMULATOR_TRIGGER");
  for (int i = 0; i < KX_PARKING_SPACES; ++i) {
    SCOPED_TRACE(i);
    const KX_ParkingResult& s = m.record.spaces[i];
    EXPECT_EQ(Plate(s), "\x5F\xCE\xDE\x5F");
    EXPECT_EQ(s.enable, 1);
    EXPECT_EQ(s.parkingstatus, 0);
    EXPECT_EQ(s.ischange, 0);
    EXPECT_EQ(s.occupysplitline, 0);
    EXPECT_EQ(s.triggertype, 0);
    EXPECT_EQ(std::string(s.parkingframename), "space" + std::to_string(i + 1));
  }
  EXPECT_EQ(m.record.imagePath[0], '\0');
}

TEST(ParkingRecordBuild, OptionsApplyToTheSpaceNamedBeforeThem) {
  ResultMessage m;
  std::string error;
  ASSERT_TRUE(BuildResultMessage(
      {"--status", "1", "--plate",
       "\xE4\xBA\xAC"
       "A12345",  // 京A12345
       "--space", "3", "--enable", "0", "--occupysplitline", "1", "--triggertype", "-2",
       "--ischange", "1", "--name", "AVS_PARK_RECT_CHANGE"},
      &m, &error))
      << error;
  EXPECT_EQ(m.name, "AVS_PARK_RECT_CHANGE");
  EXPECT_EQ(m.record.spaces[0].parkingstatus, 1);
  EXPECT_EQ(Plate(m.record.spaces[0]),
            "\xBE\xA9"
            "A12345");  // GB2312
  EXPECT_EQ(m.record.spaces[1].enable, 1);
  EXPECT_EQ(m.record.spaces[2].enable, 0);
  EXPECT_EQ(m.record.spaces[2].occupysplitline, 1);
  EXPECT_EQ(m.record.spaces[2].triggertype, -2);
  EXPECT_EQ(m.record.spaces[2].ischange, 1);
  EXPECT_EQ(m.record.spaces[2].parkingstatus, 0);
}

TEST(ParkingRecordBuild, RefusesBadOptions) {
  const std::vector<std::vector<std::string>> cases = {
      {"--space", "4"},
      {"--space", "0"},
      {"--status"},
      {"--status", "x"},
      {"--enable", "99999999999"},
      {"--colour", "1"},
      {"--plate", "ABCDEFGHIJKLMNOP"},  // 16 bytes: no room for the NUL
      {"--plate", "\xF0\x9F\x9A\x97"},  // not in GB2312
      {"--name", ""},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    ResultMessage m;
    std::string error;
    EXPECT_FALSE(BuildResultMessage(args, &m, &error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(ParkingRecordBuild, DashGivesTheNoPlateText) {
  ResultMessage m;
  std::string error;
  ASSERT_TRUE(BuildResultMessage({"--plate", "AB1", "--plate", "-"}, &m, &error));
  EXPECT_EQ(Plate(m.record.spaces[0]), "\x5F\xCE\xDE\x5F");
}

}  // namespace
}  // namespace dpctl
