#include "tools/parking_record_dump.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

namespace dpctl {
namespace {

void PutLe32(std::vector<unsigned char>* rec, size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*rec)[offset + i] = static_cast<unsigned char>(v >> (8 * i));
}

void PutText(std::vector<unsigned char>* rec, size_t offset, const std::string& text) {
  memcpy(rec->data() + offset, text.data(), text.size());
}

TEST(ParkingRecordDump, DecodesEveryFieldAtItsOffset) {
  std::vector<unsigned char> rec(968, 0);
  const size_t s1 = 280;  // second space
  PutText(&rec, s1 + 0,
          "\xBE\xA9"
          "A12345");
  PutText(&rec, s1 + 16, "ff8000");
  PutLe32(&rec, s1 + 24, static_cast<uint32_t>(-1));
  PutLe32(&rec, s1 + 32, 97);
  PutLe32(&rec, s1 + 64, 0x01020304u);
  rec[s1 + 73] = 7;
  rec[s1 + 82] = 23;
  PutLe32(&rec, s1 + 88, 2024);
  PutLe32(&rec, s1 + 112, 1);
  PutLe32(&rec, s1 + 116, 1);
  PutText(&rec, s1 + 120, "P-01");
  PutText(&rec, 2 * 280 + 0, std::string(16, 'X'));  // fills the field: no NUL
  PutText(&rec, 2 * 280 + 16, "12");
  PutText(&rec, 840, "/tmp/full.jpg");

  std::string text = DumpParkingRecord(rec.data(), rec.size());
  const char* expected[] = {
      "space[1].license = \"\\xBE\\xA9A12345\"\n",
      "space[1].colorValue = \"ff8000\"\n",
      "space[1].colorType = -1\n",
      "space[1].confidence = 97\n",
      "space[1].sec = 16909060\n",
      "space[1].carColor = 7\n",
      "space[1].dhour = 23\n",
      "space[1].dyear = 2024\n",
      "space[1].parkingstatus = 1\n",
      "space[1].triggertype = 1\n",
      "space[1].parkingframename = \"P-01\"\n",
      "space[2].license = \"XXXXXXXXXXXXXXXX\"\n",
      "space[2].colorValue = \"12\"\n",
      "space[0].enable = 0\n",
      "imagePath = \"/tmp/full.jpg\"\n",
  };
  for (const char* line : expected) {
    SCOPED_TRACE(line);
    EXPECT_NE(text.find(line), std::string::npos);
  }
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(lines, 3u * 29u + 1u);
}

TEST(ParkingRecordDump, OnlyTheExactSizeIsARecord) {
  std::vector<unsigned char> buf(969, 0);
  EXPECT_EQ(DumpParkingRecord(buf.data(), 967), "");
  EXPECT_EQ(DumpParkingRecord(buf.data(), 969), "");
  EXPECT_NE(DumpParkingRecord(buf.data(), 968), "");
}

TEST(ParkingRecordDump, DataTextKeepsTextAndHexesBinary) {
  std::string json = "{\"state\" : 200}\n";
  EXPECT_EQ(DataText(json.data(), json.size()), json);
  const unsigned char bin[] = {0x00, 0x01, 0xAB};
  EXPECT_EQ(DataText(bin, sizeof bin), "00 01 ab");
  EXPECT_EQ(DataText("", 0), "");
}

}  // namespace
}  // namespace dpctl
