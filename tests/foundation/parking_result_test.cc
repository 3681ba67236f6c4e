#include "parking_result.h"

#include <string.h>

#include <gtest/gtest.h>

namespace {

KX_Parking_Result_Param FilledRecord() {
  KX_Parking_Result_Param r;
  memset(&r, 0x5A, sizeof r);  // every byte set: nothing may leak through unread fields
  for (int i = 0; i < 3; ++i) {
    KX_ParkingResult& s = r.spaces[i];
    s.enable = 1;
    s.ischange = i;
    s.triggertype = 10 + i;
    s.parkingstatus = i % 2;
    s.bright = 100 + i;
    s.carBright = static_cast<uint8_t>(7 + i);
    s.carColor = static_cast<uint8_t>(3 + i);
    s.colorType = 2;
    s.confidence = 90 + i;
    s.direction = -1;
    s.type = 4;
    strcpy(s.license, "\xd4\xc1" "B12345");  // GB2312 plate
    strcpy(s.parkingframename, "P1");
    strcpy(s.imageSmallPath, "/tmp/small.jpg");
  }
  strcpy(r.imagePath, "/tmp/full.jpg");
  return r;
}

TEST(ParkingResult, ConversionCopiesThreeSpacesAndZeroesTheRest) {
  KX_Parking_Result_Param in = FilledRecord();
  PGS_Parking_Result_Param out;
  memset(&out, 0xEE, sizeof out);
  parkrec::BusResToPgsRes(in, &out);
  EXPECT_EQ(out.count, 3);
  EXPECT_STREQ(out.imagePath, "/tmp/full.jpg");
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const PGS_Parking_Result& d = out.spaces[i];
    EXPECT_EQ(d.ischange, i);
    EXPECT_EQ(d.triggertype, 10 + i);
    EXPECT_EQ(d.bright, 100 + i);
    EXPECT_EQ(d.carBright, 7 + i);
    EXPECT_EQ(d.carColor, 3 + i);
    EXPECT_EQ(d.confidence, 90 + i);
    EXPECT_EQ(d.direction, -1);
    EXPECT_EQ(d.reserved[0] | d.reserved[1], 0);
    EXPECT_STREQ(d.license, "\xd4\xc1" "B12345");
    EXPECT_STREQ(d.parkingframename, "P1");
    EXPECT_STREQ(d.imageSmallPath, "/tmp/small.jpg");
    EXPECT_EQ(d.parkingframename[3], 0);  // rest of the field zeroed
  }
  const unsigned char* tail = reinterpret_cast<const unsigned char*>(&out.spaces[3]);
  for (size_t k = 0; k < 3 * sizeof(PGS_Parking_Result); ++k) ASSERT_EQ(tail[k], 0) << k;
}

TEST(ParkingResult, UnterminatedTextsAreCutAtTheirField) {
  KX_Parking_Result_Param in = FilledRecord();
  memset(in.spaces[0].license, 'A', sizeof in.spaces[0].license);  // no NUL in 16 bytes
  memset(in.imagePath, 'B', sizeof in.imagePath);
  PGS_Parking_Result_Param out;
  parkrec::BusResToPgsRes(in, &out);
  EXPECT_EQ(std::string(out.spaces[0].license), std::string(15, 'A'));
  EXPECT_EQ(std::string(out.imagePath), std::string(127, 'B'));
}

TEST(ParkingResult, UnderscoreMarksASpaceWithoutPlate) {
  KX_ParkingResult r{};
  memcpy(r.license, "_\xd4\xc1X", 4);
  EXPECT_TRUE(parkrec::HasNoPlate(r));
  strcpy(r.license, "B_1");
  EXPECT_FALSE(parkrec::HasNoPlate(r));
}

}  // namespace
