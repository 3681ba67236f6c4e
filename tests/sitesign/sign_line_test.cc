// The sign line over a serial port that fails on purpose.
#include "sign_line.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_serial_port.h"

namespace sitesign {
namespace {

using platform_testing::FakeSerialPort;

const std::vector<uint8_t> kFrame = {0xAA, 0x01, 0x17, 0x01, 0x35, 0x8B};

TEST(SignLineTest, OpensRaw9600EightNoneOneAndWritesWholeFrames) {
  auto state = std::make_shared<FakeSerialPort::State>();
  state->max_write = 2;  // short writes go on until the frame is out
  SignLine line("/tmp/sign-line", FakeSerialPort::Factory(state));
  ASSERT_TRUE(line.Write(kFrame));
  EXPECT_EQ(state->path, "/tmp/sign-line");
  EXPECT_EQ(state->written, std::string(kFrame.begin(), kFrame.end()));
  EXPECT_EQ(cfgetospeed(&state->settings), static_cast<speed_t>(B9600));
  EXPECT_EQ(state->settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(state->settings.c_cflag & (PARENB | CSTOPB), 0u);
  EXPECT_EQ(state->settings.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_EQ(state->settings.c_oflag & OPOST, 0u);
}

TEST(SignLineTest, AFailingLineIsClosedAndOpenedAgainByTheNextWrite) {
  auto state = std::make_shared<FakeSerialPort::State>();
  SignLine line("/tmp/sign-line", FakeSerialPort::Factory(state));
  state->failing_writes = 1;
  EXPECT_FALSE(line.Write(kFrame));
  EXPECT_FALSE(line.IsOpen());
  EXPECT_FALSE(state->open);
  EXPECT_TRUE(line.Write(kFrame));
  EXPECT_TRUE(line.IsOpen());
  EXPECT_EQ(state->written, std::string(kFrame.begin(), kFrame.end()));
}

TEST(SignLineTest, ALineThatCannotBeOpenedIsTriedAgain) {
  auto state = std::make_shared<FakeSerialPort::State>();
  state->open_errno = ENOENT;
  SignLine line("/tmp/sign-line", FakeSerialPort::Factory(state));
  EXPECT_FALSE(line.Write(kFrame));
  EXPECT_FALSE(line.IsOpen());
  state->open_errno = 0;
  EXPECT_TRUE(line.Write(kFrame));
  EXPECT_EQ(state->written.size(), kFrame.size());
}

TEST(SignLineTest, DevicePathsGoBelowTheDeviceRoot) {
  setenv("CAMERA_DEVICE_ROOT", "/tmp/devroot-of-test", 1);
  EXPECT_EQ(SignLine::FileOf("/dev/ttyAMA2"), "/tmp/devroot-of-test/ttyAMA2");
  EXPECT_EQ(SignLine::FileOf("/tmp/run/sign-line"), "/tmp/run/sign-line");
  unsetenv("CAMERA_DEVICE_ROOT");
}

}  // namespace
}  // namespace sitesign
