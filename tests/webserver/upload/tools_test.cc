// The image builder and the flash simulator's command-line tools.
#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <string>

#include "crc32_my.h"
#include "file_nand_config.h"
#include "flash_fixture.h"
#include "gtest/gtest.h"
#include "hw_status.h"
#include "image_header.h"
#include "services.h"

namespace {

using webserver::ImageHeader;

int Shell(const std::string& command) {
  int status = system((command + " 2>/dev/null >/dev/null").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ToolsTest : public ::testing::Test {
 protected:
  void SetUp() override { std::ofstream(root_.dir + "/payload", std::ios::binary) << payload_; }
  std::string Fwimage(const std::string& args) {
    return testsupport::BinaryPath("src/lib/webserver/upload/fwimage") + " " + args;
  }
  std::string Flashsim(const std::string& args) {
    return testsupport::BinaryPath("sim/flash/flashsim") + " " + args;
  }
  uploadtest::DeviceRoot root_;
  const std::string payload_ = std::string(1000, 'p') + std::string(3, '\0') + "end";
};

TEST_F(ToolsTest, FwimageBuildsValidAndDeliberatelyBrokenImages) {
  struct Case {
    std::string options;
    bool header_ok, data_ok;
  };
  const Case cases[] = {
      {"--product-id 0x3518e001 --version1 3 --version2 1 --version3 2", true, true},
      {"--product-id 7 --data-crc 0x1234", true, false},
      {"--product-id 7 --header-crc 99", false, true},
  };
  const std::string image = root_.dir + "/image";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    ASSERT_EQ(Shell(Fwimage("build " + c.options + " " + root_.dir + "/payload " + image)), 0);
    const std::string bytes = testsupport::ReadFile(image);
    ASSERT_EQ(bytes.size(), 64 + payload_.size());
    EXPECT_EQ(bytes.substr(64), payload_);
    ImageHeader h = ImageHeader::Parse(bytes.data());
    EXPECT_EQ(ImageHeader::HeaderCrc(bytes.data()) == h.ihcrc, c.header_ok);
    EXPECT_EQ(webserver::crc32_my(0, payload_.data(), payload_.size()) == h.data_crc, c.data_ok);
    EXPECT_EQ(Shell(Fwimage("show " + image)), c.header_ok && c.data_ok ? 0 : 1);
  }
  ImageHeader h = ImageHeader::Parse(testsupport::ReadFile(image).data());
  EXPECT_EQ(h.product_id, 7u);
  EXPECT_EQ(h.version1, 0u);

  for (const char* wrong : {"--version1 3", "--product-id 1 --colour 2", "--product-id -1",
                            "--product-id 0x100000000"}) {
    SCOPED_TRACE(wrong);
    EXPECT_EQ(Shell(Fwimage(std::string("build ") + wrong + " " + root_.dir + "/payload x")), 2);
  }
}

TEST_F(ToolsTest, FlashsimWritesTheFlashSettingsAndTheDeviceInformation) {
  ASSERT_EQ(0, unlink(root_.NandPath().c_str()));
  ASSERT_EQ(Shell(Flashsim("nand --unit-size 2048 --bad-units 3,17")), 0);
  ASSERT_EQ(Shell(Flashsim("nand --capacity 0x100000")), 0);  // keeps the rest
  platform::FileNandConfig c;
  ASSERT_TRUE(platform::FileNandConfig::Load(root_.NandPath() + ".conf", &c));
  EXPECT_EQ(c.unit_size, 2048u);
  EXPECT_EQ(c.capacity, 0x100000u);
  EXPECT_EQ(c.bad_units, (std::set<uint64_t>{3, 17}));
  EXPECT_EQ(testsupport::ReadFile(root_.NandPath()), "");  // the data file exists

  ASSERT_EQ(Shell(Flashsim("hwstatus --version1 9 --version3 4")), 0);
  platform::HwStatus s;
  ASSERT_TRUE(platform::HwStatus::Load(root_.dir + "/hw_status", &s));
  EXPECT_EQ(s.product_id, uploadtest::kProductId);
  EXPECT_EQ(s.version1, 9u);
  EXPECT_EQ(s.version2, 5u);
  EXPECT_EQ(s.version3, 4u);

  EXPECT_NE(Shell(Flashsim("nand --unit-size 0")), 0);
  EXPECT_NE(Shell(Flashsim("hwstatus --version1 x")), 0);
  EXPECT_NE(Shell("CAMERA_DEVICE_ROOT= " + Flashsim("nand")), 0);
  ASSERT_EQ(0, unlink((root_.dir + "/hw_status").c_str()));
  EXPECT_NE(Shell(Flashsim("hwstatus --version1 1")), 0);  // a new file needs all four
}

}  // namespace
