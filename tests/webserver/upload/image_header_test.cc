// Image header, CRC-32 and the device information the header is checked against.
#include "image_header.h"

#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "crc32_my.h"
#include "flash_fixture.h"
#include "gtest/gtest.h"
#include "hw_status.h"

namespace {

using webserver::CheckImageHeader;
using webserver::crc32_my;
using platform::HwStatus;
using webserver::ImageHeader;

TEST(Crc32My, IsTheCommonCrc32AndContinues) {
  const std::string check = "123456789";
  EXPECT_EQ(crc32_my(0, check.data(), 9), 0xCBF43926u);
  EXPECT_EQ(crc32_my(0, "", 0), 0u);
  uint32_t crc = 0;
  for (size_t i = 0; i < check.size(); i += 2) {
    crc = crc32_my(crc, check.data() + i, static_cast<unsigned>(std::min<size_t>(2, 9 - i)));
  }
  EXPECT_EQ(crc, 0xCBF43926u);
}

// zlib's crc32 is the reference: every length around the 16- and 64-byte
// steps of the wide path, from every alignment, and continued across pieces.
TEST(Crc32My, EqualsZlibForAnyLengthAlignmentAndStart) {
  std::string bytes(600000, '\0');
  uint32_t seed = 12345;
  for (char& c : bytes) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 24);
  }
  const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 200; ++n) lengths.push_back(n);
  for (size_t n : {1023u, 16384u, 16399u, 65536u, 524224u, 524288u, 524301u}) lengths.push_back(n);
  for (size_t n : lengths) {
    for (size_t offset : {0u, 1u, 3u, 8u, 15u}) {
      for (uint32_t start : {0u, 0xCBF43926u, 0xFFFFFFFFu}) {
        SCOPED_TRACE("length " + std::to_string(n) + " offset " + std::to_string(offset) +
                     " start " + std::to_string(start));
        const uint32_t expect =
            static_cast<uint32_t>(::crc32(start, data + offset, static_cast<uInt>(n)));
        ASSERT_EQ(crc32_my(start, data + offset, static_cast<unsigned>(n)), expect);
      }
    }
  }
  // A block CRC continued piece by piece, as an upload computes it.
  uint32_t pieces = 0;
  for (size_t pos = 0; pos < bytes.size(); pos += 16381) {
    const size_t n = std::min<size_t>(16381, bytes.size() - pos);
    pieces = crc32_my(pieces, data + pos, static_cast<unsigned>(n));
  }
  EXPECT_EQ(pieces, static_cast<uint32_t>(::crc32(0, data, static_cast<uInt>(bytes.size()))));
}

TEST(ImageHeader, LaysOutTheFieldsLittleEndian) {
  ImageHeader h;
  h.data_crc = 0x11223344;
  h.product_id = 0xA1B2C3D4;
  h.version1 = 1;
  h.version2 = 0x0200;
  h.version3 = 0x030000;
  h.unchecked1[0] = 0xEE;
  h.unchecked2[31] = 0xFF;
  h.SealCrc();
  uint8_t b[64];
  h.Write(b);
  const uint8_t expect_16_32[] = {0xD4, 0xC3, 0xB2, 0xA1, 1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0};
  EXPECT_EQ(memcmp(b + 16, expect_16_32, 16), 0);
  EXPECT_EQ(b[4], 0x44);
  EXPECT_EQ(b[8], 0xEE);
  EXPECT_EQ(b[63], 0xFF);
  // The header CRC covers the 64 bytes with the CRC word taken as zero.
  uint8_t zeroed[64];
  memcpy(zeroed, b, 64);
  memset(zeroed, 0, 4);
  EXPECT_EQ(h.ihcrc, crc32_my(0, zeroed, 64));
  EXPECT_EQ(b[0], h.ihcrc & 0xff);
  ImageHeader back = ImageHeader::Parse(b);
  EXPECT_EQ(back.ihcrc, h.ihcrc);
  EXPECT_EQ(back.version3, 0x030000u);
}

TEST(CheckImageHeader, AcceptsOnlyNewerFirmwareOfThisProduct) {
  // The device: product kProductId, versions 2.5.7.
  struct Case {
    const char* what;
    uint32_t product, v1, v2, v3;
    bool spoil_crc;
    int result;
  };
  const uint32_t p = uploadtest::kProductId;
  const Case cases[] = {
      {"newer version 1", p, 3, 0, 0, false, 0},
      {"identical versions", p, 2, 5, 7, false, -1},
      {"version 3 differs", p, 2, 5, 8, false, 0},
      {"version 2 lower, compared for equality only", p, 2, 4, 7, false, 0},
      {"older version 1 with larger 2 and 3", p, 1, 9, 9, false, -1},
      {"version 1 compared unsigned", p, 0x80000000u, 0, 0, false, 0},
      {"other product", p + 1, 3, 0, 0, false, -1},
      {"header CRC wrong", p, 3, 0, 0, true, -1},
  };
  const HwStatus device = uploadtest::TestDevice();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageHeader h;
    h.product_id = c.product;
    h.version1 = c.v1;
    h.version2 = c.v2;
    h.version3 = c.v3;
    h.data_crc = 0xDA7A0001;
    h.SealCrc();
    if (c.spoil_crc) ++h.ihcrc;
    uint8_t b[64];
    h.Write(b);
    uint32_t id_crc = 0;
    EXPECT_EQ(CheckImageHeader(b, device, &id_crc), c.result);
    EXPECT_EQ(id_crc, c.result == 0 ? 0xDA7A0001u : 0u);
  }
}

TEST(HwStatus, ParsesAllFourValuesOrNothing) {
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"product_id = 0x3518e001\nversion1 = 2\nversion2 = 5\nversion3 = 7\n", true},
      {"version3=7\n# comment\nversion2=5\nversion1=2\nproduct_id=890822657\n", true},
      {"product_id = 0x3518e001\nversion1 = 2\nversion2 = 5\n", false},
      {"product_id = 0x3518e001\nversion1 = 2\nversion2 = 5\nversion3 = 7\nmodel = x\n", false},
      {"product_id = 0x13518e001\nversion1 = 2\nversion2 = 5\nversion3 = 7\n", false},
      {"product_id = 0x3518e001\nversion1 = two\nversion2 = 5\nversion3 = 7\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    HwStatus s;
    std::string error;
    ASSERT_EQ(HwStatus::Parse(c.text, &s, &error), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(s.product_id, 0x3518e001u);
    EXPECT_EQ(s.version1, 2u);
    EXPECT_EQ(s.version2, 5u);
    EXPECT_EQ(s.version3, 7u);
  }
}

TEST(PgsHwStatusRead, FillsTheRecordFromTheDeviceRoot) {
  uploadtest::DeviceRoot root;
  uint8_t record[256];
  memset(record, 0xAB, sizeof record);
  ASSERT_NE(platform::PgsHwStatusRead(record), 0);
  auto word = [&](size_t off) {
    uint32_t v;
    memcpy(&v, record + off, 4);
    return v;
  };
  EXPECT_EQ(word(24), uploadtest::kProductId);
  EXPECT_EQ(word(60), 2u);
  EXPECT_EQ(word(64), 5u);
  EXPECT_EQ(word(68), 7u);
  EXPECT_EQ(word(0), 0u);  // the rest is cleared
  EXPECT_EQ(record[255], 0);

  ASSERT_EQ(0, system(("echo 'version1 = 3' > " + root.dir + "/hw_status").c_str()));
  EXPECT_EQ(platform::PgsHwStatusRead(record), 0);  // incomplete
  ASSERT_EQ(0, unlink((root.dir + "/hw_status").c_str()));
  EXPECT_EQ(platform::PgsHwStatusRead(record), 0);  // missing
  unsetenv("CAMERA_DEVICE_ROOT");
  EXPECT_EQ(platform::PgsHwStatusRead(record), 0);  // no device root on a workstation
}

}  // namespace
