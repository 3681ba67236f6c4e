#include "blue_tooth.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "beacon_far_end.h"
#include "services.h"

namespace businessserver {
namespace {

class BlueToothLine : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testsupport::MakeTempDir("beacon");
    setenv("CAMERA_DEVICE_ROOT", root_.c_str(), 1);
    ASSERT_TRUE(far_.Start(root_ + "/ttyAMA1"));
    ASSERT_EQ(bt_.Uart1_Init(), 0);
  }
  void TearDown() override {
    unsetenv("CAMERA_DEVICE_ROOT");
    std::filesystem::remove_all(root_);
  }

  std::string root_;
  serialtest::BeaconFarEnd far_;
  BlueTooth bt_;
};

TEST_F(BlueToothLine, CommandsByteForByte) {
  unsigned char uuid[16];
  for (int i = 0; i < 16; ++i) uuid[i] = static_cast<unsigned char>(i);
  struct Case {
    const char* name;
    std::function<int()> call;
    std::string wire;
  };
  const Case cases[] = {
      {"major", [&] { return bt_.SetMajor(0x1A); }, "DTM:MAJ-0x001A\r\n"},
      {"minor", [&] { return bt_.SetMinor(0xBEEF); }, "DTM:MIN-0xBEEF\r\n"},
      {"uuid", [&] { return bt_.SetUUID(uuid); }, "DTM:UID-0x000102030405060708090A0B0C0D0E0F\r\n"},
      {"test power", [&] { return bt_.SetTestPower(-55); }, "DTM:MEA--55\r\n"},
      {"send power", [&] { return bt_.SetSendPower(-23); }, "DTM:TXP--23\r\n"},
      {"period", [&] { return bt_.SetBroardCastPeriod(330); }, "DTM:INT-330\r\n"},
      {"name", [&] { return bt_.SetBluetoothName("camera-01", 9); }, "DTM:NAM-camera-01\r\n"},
      {"empty name", [&] { return bt_.SetBluetoothName("", 0); }, "DTM:NAM-\r\n"},
      {"rtc", [&] { return bt_.SetRTCTime("20250102030405"); }, "DTM:RTC-20250102030405\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), 0);
    ASSERT_TRUE(far_.WaitReceived(c.wire.size()));
    EXPECT_EQ(far_.TakeReceived(), c.wire);
  }
  EXPECT_EQ(far_.Module().major, 0x1A);
  EXPECT_EQ(far_.Module().name, "");
  EXPECT_EQ(far_.Module().uuid[15], 15);
}

TEST_F(BlueToothLine, RefusedValuesSendNothing) {
  const int refused[] = {
      bt_.SetTestPower(-19),
      bt_.SetTestPower(-91),
      bt_.SetSendPower(1),
      bt_.SetBroardCastPeriod(300),
      bt_.SetBluetoothName("123456789012345678901", 21),
      bt_.SetBluetoothName(nullptr, 0),
      bt_.SetUUID(nullptr),
      bt_.SetRTCTime(nullptr),
  };
  for (int r : refused) EXPECT_EQ(r, -1);
  // A command that is accepted afterwards is the first thing on the line.
  EXPECT_EQ(bt_.SetMajor(1), 0);
  ASSERT_TRUE(far_.WaitReceived(16));
  EXPECT_EQ(far_.TakeReceived(), "DTM:MAJ-0x0001\r\n");
}

TEST_F(BlueToothLine, SilentModuleFailsAfterTenPolls) {
  far_.SetSilent(true);
  EXPECT_EQ(bt_.SetMinor(7), -1);
  EXPECT_EQ(bt_.SetBluetoothName("x", 1), -1);
  far_.SetSilent(false);
  EXPECT_EQ(bt_.SetMinor(7), 0);
}

TEST_F(BlueToothLine, LateAnswerIsDiscardedByTheNextCommand) {
  // The answer comes only after the command has given up.
  far_.HoldAnswers();
  EXPECT_EQ(bt_.SetMinor(1), -1);
  far_.ReleaseAnswers();
  // Wait until the late "MTD:OK" has arrived and lies unread on the port.
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        int pending = 0;
        ioctl(bt_.port().fd(), FIONREAD, &pending);
        return pending >= 8;
      },
      2000));
  far_.SetSilent(true);
  EXPECT_EQ(bt_.SetMinor(2), -1);
}

TEST_F(BlueToothLine, ReadsTheFourLineReport) {
  unsigned char uuid[16];
  for (int i = 0; i < 16; ++i) uuid[i] = static_cast<unsigned char>(0xF0 + i);
  ASSERT_EQ(bt_.SetUUID(uuid), 0);
  ASSERT_EQ(bt_.SetMajor(0x1234), 0);
  ASSERT_EQ(bt_.SetSendPower(-6), 0);
  char got[16] = {0};
  unsigned short major = 0, minor = 0;
  int power = 0;
  ASSERT_EQ(bt_.GetDeviceInfo(got, &major, &minor, &power), 0);
  EXPECT_EQ(memcmp(got, uuid, 16), 0);
  EXPECT_EQ(major, 0x1234);
  EXPECT_EQ(minor, 0x0065);
  EXPECT_EQ(power, -6);
  far_.SetSilent(true);
  EXPECT_EQ(bt_.GetDeviceInfo(got, &major, &minor, &power), -1);
}

TEST_F(BlueToothLine, ReadsTheClock) {
  char time[15] = {0};
  ASSERT_EQ(bt_.GetRTCTime(time), 0);
  EXPECT_STREQ(time, "20250101000000");
}

TEST_F(BlueToothLine, SelectsTheUart1PinsAndTheLineSpeed) {
  int fd = open((root_ + "/mem").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  uint32_t c0 = 0, c8 = 0;
  EXPECT_EQ(pread(fd, &c0, 4, platform::PinMux::kBase + 0xC0), 4);
  EXPECT_EQ(pread(fd, &c8, 4, platform::PinMux::kBase + 0xC8), 4);
  close(fd);
  EXPECT_EQ(c0, 3u);
  EXPECT_EQ(c8, 3u);
  struct termios t;
  ASSERT_EQ(tcgetattr(bt_.port().fd(), &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));
}

TEST(BlueToothNoLine, CommandsFailWithoutAPort) {
  std::string root = testsupport::MakeTempDir("beacon-none");
  setenv("CAMERA_DEVICE_ROOT", root.c_str(), 1);
  BlueTooth bt;
  EXPECT_EQ(bt.Uart1_Init(), 1);
  EXPECT_EQ(bt.SetMajor(1), -1);
  char uuid[16];
  EXPECT_EQ(bt.GetDeviceInfo(uuid, nullptr, nullptr, nullptr), -1);
  unsetenv("CAMERA_DEVICE_ROOT");
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace businessserver
