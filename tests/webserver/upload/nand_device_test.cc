// The flash device layer: settings of the file-backed flash, its answers to
// the driver's requests, and the choice of backend by what the path is.
#include "nand_device.h"

#include <errno.h>
#include <sys/stat.h>

#include <string>

#include "char_nand_device.h"
#include "file_nand_device.h"
#include "flash_fixture.h"
#include "gtest/gtest.h"

namespace {

using platform::FileNandConfig;
using platform::FileNandDevice;
using platform::nand_opt;
using platform::NandDevice;

TEST(FileNandConfig, ParsesSettingsAndRefusesMistakes) {
  struct Case {
    std::string text;
    bool ok;
    uint32_t unit = 0;
    uint64_t capacity = 0;
    std::set<uint64_t> bad = {};
  };
  const Case cases[] = {
      {"", true, 131072, 64ull << 20, {}},
      {"# flash\nunit_size = 4096\n\ncapacity=0x100000  # 1 MiB\nbad_units = 3, 17 9\n",
       true,
       4096,
       0x100000,
       {3, 9, 17}},
      {"unit_size = 010\n", true, 10, 64ull << 20, {}},  // a leading zero is not octal
      {"bad_units =\n", true, 131072, 64ull << 20, {}},
      {"unit_size = 0\n", false},
      {"unit_size = -5\n", false},
      {"unit_size = 4096 bytes\n", false},
      {"unit_size = 4294967296\n", false},
      {"capacity = \n", false},
      {"bad_units = 3 x\n", false},
      {"unit = 4096\n", false},
      {"unit_size 4096\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FileNandConfig config;
    std::string error;
    ASSERT_EQ(FileNandConfig::Parse(c.text, &config, &error), c.ok) << error;
    if (!c.ok) {
      EXPECT_NE(error.find("line"), std::string::npos);
      continue;
    }
    EXPECT_EQ(config.unit_size, c.unit);
    EXPECT_EQ(config.capacity, c.capacity);
    EXPECT_EQ(config.bad_units, c.bad);
  }
}

TEST(FileNandConfig, FormatReadsBack) {
  FileNandConfig config;
  config.unit_size = 2048;
  config.area = 3;
  config.capacity = 12345;
  config.bad_units = {0, 7};
  config.failing_units = {9};
  FileNandConfig back;
  std::string error;
  ASSERT_TRUE(FileNandConfig::Parse(config.Format(), &back, &error)) << error;
  EXPECT_EQ(back.unit_size, 2048u);
  EXPECT_EQ(back.area, 3);
  EXPECT_EQ(back.capacity, 12345u);
  EXPECT_EQ(back.bad_units, config.bad_units);
  EXPECT_EQ(back.failing_units, config.failing_units);
}

class FileNandDeviceTest : public ::testing::Test {
 protected:
  FileNandDeviceTest() : root_(Config()) {}
  static FileNandConfig Config() {
    FileNandConfig c;
    c.unit_size = 16;
    c.capacity = 160;
    c.bad_units = {2};
    c.failing_units = {4};
    return c;
  }
  uploadtest::DeviceRoot root_;
};

TEST_F(FileNandDeviceTest, AnswersTheDriverRequests) {
  std::unique_ptr<NandDevice> dev = NandDevice::Open(root_.NandPath());
  ASSERT_TRUE(dev);
  ASSERT_NE(dynamic_cast<FileNandDevice*>(dev.get()), nullptr);
  const std::string data(16, 'x');
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  struct Case {
    const char* what;
    unsigned long request;
    int32_t area;
    uint64_t offset;
    uint32_t size;
    int answer;
    int error;  // errno for answer -1
  };
  const Case cases[] = {
      {"write unit", 17, 8, 0, 0, 16, 0},
      {"whole unit", 51, 8, 16, 16, 16, 0},
      {"short piece", 51, 8, 48, 5, 5, 0},
      {"bad unit", 51, 8, 32, 16, 0, 0},
      {"failing unit", 51, 8, 64, 16, -1, EIO},
      {"other area", 51, 7, 0, 16, -1, EINVAL},
      {"more than a unit", 51, 8, 0, 17, -1, EINVAL},
      {"nothing", 51, 8, 0, 0, -1, EINVAL},
      {"last unit", 51, 8, 144, 16, 16, 0},
      {"past the capacity", 51, 8, 150, 16, -1, ENOSPC},
      {"beyond the capacity", 51, 8, 160, 1, -1, ENOSPC},
      {"unknown request", 52, 8, 0, 16, -1, ENOTTY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    nand_opt opt = {c.area, 0, c.offset, c.size, bytes};
    errno = 0;
    EXPECT_EQ(dev->Request(c.request, &opt), c.answer);
    if (c.answer < 0) {
      EXPECT_EQ(errno, c.error);
    }
  }
  nand_opt null_data = {8, 0, 0, 16, nullptr};
  EXPECT_EQ(dev->Request(51, &null_data), -1);
  EXPECT_EQ(dev->Request(51, nullptr), -1);

  // Only the accepted writes reached the file; the bad unit stayed untouched.
  std::string flash = root_.Flash();
  ASSERT_EQ(flash.size(), 160u);
  EXPECT_EQ(flash.substr(16, 16), data);
  EXPECT_EQ(flash.substr(32, 16), std::string(16, '\0'));
  EXPECT_EQ(flash.substr(48, 5), data.substr(0, 5));
  EXPECT_EQ(flash.substr(64, 16), std::string(16, '\0'));
  EXPECT_EQ(flash.substr(144, 16), data);
}

TEST_F(FileNandDeviceTest, ReadsItsSettingsWhenOpened) {
  FileNandConfig c = Config();
  c.unit_size = 64;
  root_.SetNand(c);
  std::unique_ptr<NandDevice> dev = NandDevice::Open(root_.NandPath());
  ASSERT_TRUE(dev);
  nand_opt opt = {8, 0, 0, 0, nullptr};
  EXPECT_EQ(dev->Request(17, &opt), 64);
}

TEST(NandDevice, BackendFollowsWhatThePathIs) {
  uploadtest::DeviceRoot root;
  // A character device goes to the driver: /dev/null opens but knows no request.
  std::unique_ptr<NandDevice> chr = NandDevice::Open("/dev/null");
  ASSERT_TRUE(chr);
  EXPECT_NE(dynamic_cast<platform::CharNandDevice*>(chr.get()), nullptr);
  nand_opt opt = {8, 0, 0, 0, nullptr};
  EXPECT_EQ(chr->Request(17, &opt), -1);

  EXPECT_FALSE(NandDevice::Open(root.dir));                    // a directory
  EXPECT_FALSE(NandDevice::Open(root.dir + "/no_such_nand"));  // missing
  // Settings that cannot be parsed make the file-backed device unusable.
  ASSERT_EQ(0, system(("echo 'unit_size = lots' > " + root.NandPath() + ".conf").c_str()));
  EXPECT_FALSE(NandDevice::Open(root.NandPath()));
}

}  // namespace
