// The record the video service publishes, field by field.
#include "result_builder.h"

#include <gtest/gtest.h>
#include <string.h>

namespace videosvc {
namespace {

TEST(ResultBuilder, DescribesEachSpaceAsReported) {
  struct Case {
    const char* what;
    SpaceReport in;
    const char* license;
    int enable, ischange, status, on_line, confidence, left;
  };
  SpaceReport parked;
  parked.occupied = true;
  parked.changed = true;
  parked.plate =
      "\xBE\xA9"
      "A12345";
  parked.plate_rect = {200, 900, 440, 968};
  parked.confidence = 93;
  SpaceReport unread = parked;
  unread.plate.clear();
  SpaceReport off = parked;
  off.enabled = false;
  off.on_line = true;
  SpaceReport straddling = parked;
  straddling.on_line = true;
  straddling.changed = false;
  const Case cases[] = {
      {"parked and read", parked,
       "\xBE\xA9"
       "A12345",
       1, 1, 1, 0, 93, 200},
      {"parked, nothing read", unread, "_\xCE\xDE_", 1, 1, 1, 0, 0, 0},
      {"not watched", off, "_\xCE\xDE_", 0, 0, 0, 0, 0, 0},
      {"on the split line", straddling,
       "\xBE\xA9"
       "A12345",
       1, 0, 1, 1, 93, 200},
      {"free", SpaceReport(), "_\xCE\xDE_", 1, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SpaceReport spaces[3] = {c.in, SpaceReport(), SpaceReport()};
    spaces[0].name = "A01";
    spaces[0].image_path = "/snap/s1_000007.jpg";
    const timeval now = {1700000000, 250000};
    const KX_Parking_Result_Param rec =
        ResultBuilder::Build(spaces, kTriggerEvent, "/snap/full_000007.jpg", now);
    const KX_ParkingResult& r = rec.spaces[0];
    EXPECT_STREQ(r.license, c.license);
    EXPECT_EQ(r.enable, c.enable);
    EXPECT_EQ(r.ischange, c.ischange);
    EXPECT_EQ(r.parkingstatus, c.status);
    EXPECT_EQ(r.occupysplitline, c.on_line);
    EXPECT_EQ(r.confidence, c.confidence);
    EXPECT_EQ(r.left, c.left);
    EXPECT_EQ(r.triggertype, 0);
    EXPECT_EQ(r.sec, 1700000000u);
    EXPECT_EQ(r.usec, 250000u);
    EXPECT_STREQ(r.parkingframename, "A01");
    EXPECT_STREQ(r.imageSmallPath, "/snap/s1_000007.jpg");
    EXPECT_STREQ(rec.imagePath, "/snap/full_000007.jpg");
  }
}

TEST(ResultBuilder, CutsTextsAtTheirFields) {
  SpaceReport spaces[3];
  spaces[1].name = std::string(40, 'N');
  spaces[1].image_path = "/" + std::string(200, 'p');
  const KX_Parking_Result_Param rec = ResultBuilder::Build(spaces, kTriggerPeriodic, "", {});
  EXPECT_EQ(strnlen(rec.spaces[1].parkingframename, 32), 31u);
  EXPECT_EQ(strnlen(rec.spaces[1].imageSmallPath, 128), 127u);
  EXPECT_EQ(rec.spaces[2].triggertype, 1);
}

}  // namespace
}  // namespace videosvc
