// The unit writer: unit by unit, padding the last piece, stepping over bad
// units, and ending (never looping) on any other driver answer.
#include "kx_nand_write.h"

#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "fake_nand_device.h"
#include "flash_fixture.h"
#include "gtest/gtest.h"

namespace {

using platform::nand_opt;
using platform_testing::FakeNandDevice;
using webserver::NandWrite;

struct Expect {
  int result;
  uint32_t skip;
  std::vector<uint64_t> offsets;  // of the write requests, in order
};

void WriteAndCheck(FakeNandDevice& dev, const std::string& data, uint64_t offset, const Expect& e) {
  nand_opt opt = {8, 0, offset, static_cast<uint32_t>(data.size()),
                  reinterpret_cast<const uint8_t*>(data.data())};
  uint32_t skip = 12345;
  EXPECT_EQ(NandWrite(dev, opt, &skip), e.result);
  if (e.result >= 0) {
    EXPECT_EQ(skip, e.skip);
  }
  std::vector<uint64_t> offsets;
  for (const auto& w : dev.writes) offsets.push_back(w.offset);
  EXPECT_EQ(offsets, e.offsets);
  EXPECT_EQ(dev.refused, 0);  // only unit requests and writes of one unit or less
}

TEST(NandWrite, StepsOverBadUnitsAndEndsOnOtherAnswers) {
  using Answer = std::function<int(size_t, const nand_opt&)>;
  auto bad_at = [](std::vector<uint64_t> bad) -> Answer {
    return [bad](size_t, const nand_opt& o) {
      for (uint64_t b : bad) {
        if (o.offset == b) return 0;
      }
      return static_cast<int>(o.size);
    };
  };
  auto nth = [](size_t which, int value) -> Answer {
    return [which, value](size_t n, const nand_opt& o) {
      return n == which ? value : static_cast<int>(o.size);
    };
  };
  struct Case {
    const char* what;
    Answer answer;
    Expect expect;
  };
  const Case cases[] = {
      {"all good", bad_at({}), {10, 0, {100, 104, 108}}},
      {"one bad unit", bad_at({104}), {10, 4, {100, 104, 108, 112}}},
      {"two bad units in a row", bad_at({104, 108}), {10, 8, {100, 104, 108, 112, 116}}},
      {"bad unit under the padded tail", bad_at({108}), {10, 4, {100, 104, 108, 112}}},
      {"short count goes on from there", nth(0, 3), {10, 0, {100, 103, 107}}},
      {"error answer", nth(1, -1), {-1, 0, {100, 104}}},
      {"odd negative answer", nth(0, -5), {-1, 0, {100}}},
      {"more than asked", nth(0, 5), {-1, 0, {100}}},
  };
  const std::string data = "0123456789";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeNandDevice dev;
    dev.answer = c.answer;
    WriteAndCheck(dev, data, 100, c.expect);
  }
}

TEST(NandWrite, DataKeepsItsOrderAndTheTailIsPadded) {
  FakeNandDevice dev;
  dev.answer = [](size_t, const nand_opt& o) { return o.offset == 4 ? 0 : int(o.size); };
  WriteAndCheck(dev, "abcdefghij", 0, {10, 4, {0, 4, 8, 12}});
  ASSERT_EQ(dev.writes.size(), 4u);
  EXPECT_EQ(dev.writes[0].data, "abcd");
  EXPECT_EQ(dev.writes[1].data, "efgh");  // refused by the bad unit, written again behind it
  EXPECT_EQ(dev.writes[2].data, "efgh");
  EXPECT_EQ(dev.writes[3].data, std::string("ij\0\0", 4));
}

TEST(NandWrite, UnusableDeviceOrEndlessBadUnitsFail) {
  for (int unit : {0, -1}) {
    SCOPED_TRACE(unit);
    FakeNandDevice dev;
    dev.unit = unit;
    WriteAndCheck(dev, "abc", 0, {-1, 0, {}});
  }
  // A driver that calls every unit bad: the skip count runs out, the write ends.
  FakeNandDevice dev;
  dev.unit = 1 << 30;
  dev.answer = [](size_t, const nand_opt&) { return 0; };
  WriteAndCheck(dev, "abc", 0, {-1, 0, {0, 1u << 30, 2u << 30, 3u << 30}});

  FakeNandDevice empty;
  WriteAndCheck(empty, "", 0, {0, 0, {}});
}

TEST(KxNandWrite, WritesTheFileBackedFlashBehindItsBadUnit) {
  platform::FileNandConfig c;
  c.unit_size = 4096;
  c.bad_units = {1};
  uploadtest::DeviceRoot root(c);
  std::string data(3 * 4096 + 100, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251 + 1);
  nand_opt opt = {8, 0, 0, static_cast<uint32_t>(data.size()),
                  reinterpret_cast<const uint8_t*>(data.data())};
  uint32_t skip = 0;
  ASSERT_EQ(webserver::kx_nand_write(&opt, &skip), static_cast<int>(data.size()));
  EXPECT_EQ(skip, 4096u);
  const std::string flash = root.Flash();
  ASSERT_EQ(flash.size(), 5u * 4096);  // the last piece padded to a unit
  EXPECT_EQ(flash.substr(0, 4096), data.substr(0, 4096));
  EXPECT_EQ(flash.substr(4096, 4096), std::string(4096, '\0'));  // the bad unit
  EXPECT_EQ(flash.substr(8192, data.size() - 4096), data.substr(4096));
  EXPECT_EQ(flash.substr(8192 + data.size() - 4096), std::string(4096 - 100, '\0'));

  EXPECT_EQ(webserver::kx_nand_write(nullptr, &skip), -1);
  EXPECT_EQ(webserver::kx_nand_write(&opt, nullptr), -1);
}

TEST(KxNandWrite, MissingDeviceFails) {
  uploadtest::DeviceRoot root;
  ASSERT_EQ(0, unlink(root.NandPath().c_str()));
  const uint8_t byte = 1;
  nand_opt opt = {8, 0, 0, 1, &byte};
  uint32_t skip = 7;
  EXPECT_EQ(webserver::kx_nand_write(&opt, &skip), -1);
  EXPECT_EQ(skip, 0u);
  // A workstation without a device root never reaches for the real device.
  unsetenv("CAMERA_DEVICE_ROOT");
  EXPECT_EQ(webserver::kx_nand_write(&opt, &skip), -1);
}

}  // namespace
