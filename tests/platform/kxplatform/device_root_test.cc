#include "device_root.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "services.h"

namespace {

class DeviceRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testsupport::MakeTempDir("devroot");
    ASSERT_FALSE(root_.empty());
    setenv("CAMERA_DEVICE_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("CAMERA_DEVICE_ROOT");
    unlink((root_ + "/mem").c_str());
    rmdir(root_.c_str());
  }
  std::string root_;
};

TEST_F(DeviceRootTest, MapsDevicePathsBelowTheRoot) {
  struct Case { const char* in; std::string out; };
  const Case cases[] = {
      {"/dev/mem", root_ + "/mem"},
      {"/dev/ttyAMA2", root_ + "/ttyAMA2"},
      {"/dev/kx_nand", root_ + "/kx_nand"},
      {"/tmp/app/x", "/tmp/app/x"},  // not a device path: unchanged
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(devroot::DevicePath(c.in), c.out);
  }
}

TEST_F(DeviceRootTest, PhysicalMemoryIsASparseFileReadAtTheAddress) {
  const uint64_t kGpioData = 0x201B0000 + 0x3FC;
  {
    devroot::PhysMap map;
    ASSERT_TRUE(map.Map(kGpioData, 4));  // unaligned to a page: still maps
    *map.Word(0) = 0xA5A55A5Au;
  }
  // Another mapping (or a test reading the file) sees the register value.
  int fd = open((root_ + "/mem").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  uint32_t v = 0;
  ASSERT_EQ(pread(fd, &v, 4, static_cast<off_t>(kGpioData)), 4);
  EXPECT_EQ(v, 0xA5A55A5Au);
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_LT(st.st_blocks * 512, 1 << 20);  // sparse: no disk for the hole
  close(fd);
}

// The frames lie at 0x84000000, beyond what a 32-bit file offset reaches.
TEST_F(DeviceRootTest, FrameMemoryAboveTwoGigabytesMaps) {
  const uint64_t kFrames = 0x84000000;
  {
    devroot::PhysMap map;
    ASSERT_TRUE(map.Map(kFrames, 4096));
    *map.Word(4092) = 0x12345678u;
  }
  int fd = open((root_ + "/mem").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  uint32_t v = 0;
  EXPECT_EQ(pread(fd, &v, 4, static_cast<off_t>(kFrames + 4092)), 4);
  EXPECT_EQ(v, 0x12345678u);
  close(fd);
}

TEST_F(DeviceRootTest, RootOnTheCameraIsReportedAsAnError) {
  const std::string warning = devroot::DeviceRootWarning();
  if (devroot::IsTargetBuild()) {
    EXPECT_NE(warning.find("CAMERA_DEVICE_ROOT=" + root_ + " on the camera"), std::string::npos)
        << warning;
  } else {
    EXPECT_EQ(warning, "");  // the simulated camera's normal setting
  }
  unsetenv("CAMERA_DEVICE_ROOT");
  EXPECT_EQ(devroot::DeviceRootWarning(), "");
}

TEST(DeviceRootNoRoot, WorkstationBuildLeavesHardwareAlone) {
  unsetenv("CAMERA_DEVICE_ROOT");
  if (devroot::IsTargetBuild()) GTEST_SKIP() << "target build uses the real devices";
  EXPECT_EQ(devroot::DevicePath("/dev/mem"), "");
  devroot::PhysMap map;
  EXPECT_FALSE(map.Map(0x201B0000, 4));
  EXPECT_FALSE(map.IsMapped());
}

}  // namespace
