#include "parking_result.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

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

TEST(ParkingResult, TextCopyKeepsAFullWidthTextAndCutsAtTheFieldEnd) {
  struct Case {
    const char* what;
    size_t text, src_size, dst_size, copied;
  };
  const Case cases[] = {
      {"shorter than the field", 31, 32, 32, 31},    {"full width, no NUL", 32, 32, 32, 32},
      {"one over the source field", 33, 32, 32, 32}, {"one over the destination", 33, 33, 32, 32},
      {"full-width image path", 128, 128, 128, 128}, {"image path one over", 129, 129, 128, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string src(c.text, 'n');
    std::string dst(c.dst_size + 1, '\x7F');  // one guard byte after the field
    parkrec::CopyText(&dst[0], c.dst_size, src.data(), c.src_size);
    EXPECT_EQ(dst.substr(0, c.copied), src.substr(0, c.copied));
    EXPECT_EQ(dst.substr(c.copied, c.dst_size - c.copied), std::string(c.dst_size - c.copied, 0));
    EXPECT_EQ(dst[c.dst_size], '\x7F');
  }
}

// Full-width texts, each followed by non-NUL bytes of the next field: the SDK
// record carries them whole and nothing of the neighbour.
TEST(ParkingResult, ConversionKeepsFullWidthTexts) {
  KX_Parking_Result_Param in = FilledRecord();
  KX_ParkingResult& s = in.spaces[0];
  memset(s.license, 'A', sizeof s.license);  // followed by enable, ischange, ...
  memset(s.parkingframename, 'N', sizeof s.parkingframename);
  memset(s.imageSmallPath, 'S', sizeof s.imageSmallPath);  // followed by space 1
  memset(in.imagePath, 'B', sizeof in.imagePath);
  PGS_Parking_Result_Param out;
  parkrec::BusResToPgsRes(in, &out);
  const PGS_Parking_Result& d = out.spaces[0];
  EXPECT_EQ(std::string(d.license, sizeof d.license), std::string(16, 'A'));
  EXPECT_EQ(std::string(d.parkingframename, sizeof d.parkingframename), std::string(32, 'N'));
  EXPECT_EQ(std::string(d.imageSmallPath, sizeof d.imageSmallPath), std::string(128, 'S'));
  EXPECT_EQ(std::string(out.imagePath, sizeof out.imagePath), std::string(128, 'B'));
  EXPECT_EQ(d.type, 4);  // the field after the plate is its own
  EXPECT_EQ(d.parkingstatus, 0);
  EXPECT_STREQ(out.spaces[1].parkingframename, "P1");
}

TEST(ParkingResult, UnderscoreMarksASpaceWithoutPlate) {
  KX_ParkingResult r{};
  memcpy(r.license, "_\xd4\xc1X", 4);
  EXPECT_TRUE(parkrec::HasNoPlate(r));
  strcpy(r.license, "B_1");
  EXPECT_FALSE(parkrec::HasNoPlate(r));
}

}  // namespace
