#include "ext_serial_format.h"

#include <gtest/gtest.h>

#include <vector>

#include "ext_proto_const.h"
#include "rs485_pro_build.h"

namespace businessserver {
namespace {

typedef std::vector<unsigned char> Bytes;

TEST(YbFrame, EncodesValueAndAddress) {
  struct Case {
    uint32_t value, address;
    Bytes frame;
  };
  const Case cases[] = {
      {5, 1, {0xAA, 0x01, 0x17, 0x01, 0x35, 0x8B}},
      {12, 2, {0xAA, 0x02, 0x17, 0x02, 0x31, 0x32, 0xBD}},
      {0, 0x10, {0xAA, 0x10, 0x17, 0x01, 0x30, 0x9F}},
      {123, 1, {0xAA, 0x01, 0x17, 0x03, 0x31, 0x32, 0x33, 0x8C}},
      {5, 0x101, {0xAA, 0x01, 0x17, 0x01, 0x35, 0x8B}},
      // A count that wrapped below zero is shown as 0.
      {0xFFFFFFFFu, 0x10, {0xAA, 0x10, 0x17, 0x01, 0x30, 0x9F}},
  };
  Rs485ProBuild build;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    unsigned char out[ExtSerialFormat::kYbMaxFrame];
    size_t n = ExtSerialFormat::BuildYbFrame(out, sizeof(out), c.value, c.address);
    EXPECT_EQ(Bytes(out, out + n), c.frame);
    unsigned int len = 0;
    unsigned char* p = build.GetYBRs485ProData(len, c.value, c.address);
    EXPECT_EQ(Bytes(p, p + len), c.frame);
  }
}

TEST(YbFrame, LargestCountFitsAndSmallBufferIsRefused) {
  unsigned char out[ExtSerialFormat::kYbMaxFrame];
  EXPECT_EQ(ExtSerialFormat::BuildYbFrame(out, sizeof(out), 2147483647u, 1), 15u);
  EXPECT_EQ(out[3], 10);
  EXPECT_EQ(ExtSerialFormat::BuildYbFrame(out, 5, 10, 1), 0u);
  EXPECT_EQ(ExtSerialFormat::YbCheckXor(out, 0), 0x03);
  EXPECT_EQ(ExtSerialFormat::YbDigitCount(-9), 1);
  EXPECT_EQ(ExtSerialFormat::YbDigitCount(-10), 2);
}

TEST(SwFrame, FreeAndOccupied) {
  struct Case {
    uint32_t address;
    int32_t status;
    Bytes frame;
  };
  const Case cases[] = {
      {3, 0, {0xAA, 0x04, 0x03, 0x02, 0xAF, 0x55}},
      {3, 1, {0xAA, 0x04, 0x03, 0x01, 0xAC, 0x55}},
      {0x1FF, 2, {0xAA, 0x04, 0xFF, 0x01, 0x50, 0x55}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    unsigned char out[ExtSerialFormat::kSwFrame];
    ASSERT_EQ(ExtSerialFormat::BuildSwFrame(out, c.address, c.status), 6u);
    EXPECT_EQ(Bytes(out, out + 6), c.frame);
  }
}

Json::Value Parse(const char* text) {
  Json::Value v;
  Json::Reader().parse(text, v);
  return v;
}

TEST(ExtProtoConst, LoadsAndCompletesTheSpaceAddresses) {
  ExtProtoConst c;
  Json::Value doc = Parse(
      "{\"proto\":1,\"f_ena\":1,\"f_addr\":2,\"r_ena\":0,\"r_addr\":4,\"l_ena\":1,\"l_addr\":6,"
      "\"frame1_addr\":7,\"frame3_addr\":9}");
  EXPECT_EQ(c.Load(doc), 1);
  EXPECT_EQ(c.proto, 1u);
  EXPECT_EQ(c.f_addr, 2u);
  EXPECT_EQ(c.l_addr, 6u);
  EXPECT_EQ(c.SpaceAddress(0), 0u);
  EXPECT_EQ(c.SpaceAddress(2), 0u);
  EXPECT_EQ(doc["frame1_addr"], 0);
  EXPECT_EQ(doc["frame2_addr"], 0);
  EXPECT_EQ(doc["frame3_addr"], 0);

  Json::Value full = Parse("{\"proto\":0,\"frame1_addr\":7,\"frame2_addr\":8,\"frame3_addr\":9}");
  EXPECT_EQ(c.Load(full), 0);
  EXPECT_EQ(c.SpaceAddress(1), 8u);
  EXPECT_EQ(c.f_ena, 0u);
}

TEST(ExtProtoConst, TypeErrorKeepsLaterMembers) {
  ExtProtoConst c;
  c.l_addr = 42;
  Json::Value doc = Parse("{\"proto\":3,\"f_ena\":1,\"f_addr\":\"x\",\"l_addr\":5}");
  EXPECT_EQ(c.Load(doc), -1);
  EXPECT_EQ(c.proto, 3u);
  EXPECT_EQ(c.f_ena, 1u);
  EXPECT_EQ(c.l_addr, 42u);
}

TEST(ExtProtoConst, OutputSelection) {
  struct Case {
    uint32_t proto, f, r, l;
    Rs485ResultOutput result;
    bool displays;
  };
  const Case cases[] = {
      {0, 0, 0, 0, Rs485ResultOutput::kConfigurable, true},
      {0, 1, 0, 0, Rs485ResultOutput::kNone, true},
      {0, 0, 0, 2, Rs485ResultOutput::kNone, true},
      {1, 1, 1, 1, Rs485ResultOutput::kSw, false},
      {255, 0, 0, 0, Rs485ResultOutput::kNone, false},
      {7, 1, 0, 0, Rs485ResultOutput::kConfigurable, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.proto);
    ExtProtoConst c;
    c.proto = k.proto;
    c.f_ena = k.f;
    c.r_ena = k.r;
    c.l_ena = k.l;
    EXPECT_EQ(c.ResultOutput(), k.result);
    EXPECT_EQ(c.DisplaysInUse(), k.displays);
  }
}

TEST(ExtProtoConst, DisplayValuesInSendingOrder) {
  ExtProtoConst c;
  c.f_ena = c.l_ena = c.r_ena = 1;
  c.f_addr = 1;
  c.l_addr = 2;
  c.r_addr = 3;
  GroupFreeCounts counts;
  counts.n_free = 2;
  counts.f_free = 3;
  counts.l_free = 4;
  counts.r_free = 6;
  YbDisplayFrame out[3];
  ASSERT_EQ(c.YbDisplays(counts, out), 3);
  EXPECT_EQ(out[0].value, 5u);
  EXPECT_EQ(out[0].address, 1u);
  EXPECT_EQ(out[1].value, 4u);
  EXPECT_EQ(out[2].value, 6u);
  c.l_ena = 0;
  ASSERT_EQ(c.YbDisplays(counts, out), 2);
  EXPECT_EQ(out[1].address, 3u);
}

}  // namespace
}  // namespace businessserver
