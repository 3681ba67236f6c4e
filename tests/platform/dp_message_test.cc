#include "dp_message.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

namespace dpclient {
namespace {

uint32_t U32At(const unsigned char* p, size_t offset) {
  uint32_t v;
  memcpy(&v, p + offset, sizeof v);
  return v;
}

TEST(DpMessage, LaysOutTheRecordByteByByte) {
  std::vector<unsigned char> data(968);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
  data[0] = 0;  // binary data with NULs inside
  DpMessage m(DP_MSG_KIND_REPLY, "BUS_SIMULATOR_TRIGGER", 0x01020304u, data.data(), data.size());
  const unsigned char* p = reinterpret_cast<const unsigned char*>(m.get());
  EXPECT_EQ(p[0], DP_MSG_KIND_REPLY);
  EXPECT_EQ(p[3], strlen("BUS_SIMULATOR_TRIGGER"));
  EXPECT_STREQ(reinterpret_cast<const char*>(p + 4), "BUS_SIMULATOR_TRIGGER");
  EXPECT_EQ(U32At(p, 68), 0x01020304u);
  EXPECT_EQ(U32At(p, 72), 968u);
  EXPECT_EQ(memcmp(p + 80, data.data(), data.size()), 0);
  EXPECT_EQ(p[80 + 968], 0) << "a NUL follows the data";
  EXPECT_EQ(m.allocated(), 80u + 968u + 1u);
}

TEST(DpMessage, EmptyDataIsAnEmptyString) {
  DpMessage m(DP_MSG_KIND_FAILED, "NAME", 9, nullptr, 0);
  EXPECT_EQ(m.get()->type, DP_MSG_KIND_FAILED);
  EXPECT_EQ(m.get()->data_size, 0u);
  EXPECT_STREQ(m.get()->data, "");
}

TEST(DpMessage, OverlongNameIsCutToTheField) {
  std::string name(70, 'x');
  DpMessage m(DP_MSG_KIND_NORMAL, name, 0, "d", 1);
  EXPECT_EQ(m.get()->name_len, 63);
  EXPECT_EQ(std::string(m.get()->name), std::string(63, 'x'));
}

TEST(DpMessage, NameBytesAreKeptAsGiven) {
  const std::string name = "a/b+#\xC3\xA9\xFF";
  DpMessage m(DP_MSG_KIND_REQUEST, name, 1, "", 0);
  EXPECT_EQ(std::string(m.get()->name, m.get()->name_len), name);
  EXPECT_EQ(m.get()->name[name.size()], '\0');
}

}  // namespace
}  // namespace dpclient
