#include "ttyio_control.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pty_link.h"
#include "services.h"

namespace businessserver {
namespace {

TEST(TtyAttributes, FlagsForTheLineSettings) {
  struct Case {
    const char* name;
    int databits, parity, stopbits, speed;
    int code;
    tcflag_t cflag;
  };
  const Case cases[] = {
      {"8N1 9600", 8, 0, 1, 9600, 0, CLOCAL | CREAD | CS8 | B9600},
      {"7O2 115200", 7, 1, 2, 115200, 0, CLOCAL | CREAD | CS7 | PARENB | PARODD | CSTOPB | B115200},
      {"8E1 300", 8, 2, 1, 300, 0, CLOCAL | CREAD | CS8 | PARENB | B300},
      {"space parity, 2 stop bits", 8, 115, 2, 4800, 0, CLOCAL | CREAD | CS8 | CSTOPB | B4800},
      {"57600 leaves the speed 0", 8, 0, 1, 57600, 0, CLOCAL | CREAD | CS8},
      {"data bits 6", 6, 0, 1, 9600, 5, 0},
      {"parity 3", 8, 3, 1, 9600, 2, 0},
      {"stop bits 3", 8, 0, 3, 9600, 3, 0},
      {"several bad values report data bits", 9, 9, 9, 9600, 5, 0},
      {"bad parity and stop bits report parity", 8, 9, 9, 9600, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct termios t;
    EXPECT_EQ(TtyioControl::BuildTermios(&t, c.databits, c.parity, c.stopbits, c.speed), c.code);
    if (c.code != 0) continue;
    EXPECT_EQ(t.c_cflag, c.cflag);
    EXPECT_EQ(t.c_iflag, static_cast<tcflag_t>(IGNPAR));
    EXPECT_EQ(t.c_oflag, 0u);
    EXPECT_EQ(t.c_lflag, 0u);
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
  }
}

class TtyioPort : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testsupport::MakeTempDir("ttyio");
    setenv("CAMERA_DEVICE_ROOT", root_.c_str(), 1);
    std::string error;
    ASSERT_TRUE(far_.Open(root_ + "/ttyAMA2", &error)) << error;
    ASSERT_EQ(port_->TTY_Ready(2), 1);
  }
  void TearDown() override {
    far_.Close();
    unsetenv("CAMERA_DEVICE_ROOT");
    std::filesystem::remove_all(root_);
  }

  // Waits until the port has `n` bytes pending (the pty moves them asynchronously).
  bool PendingAtLeast(int n) {
    return testsupport::WaitFor(
        [&] {
          int pending = 0;
          ioctl(port_->fd(), FIONREAD, &pending);
          return pending >= n;
        },
        2000);
  }

  std::vector<char> ReadFar(size_t n) {
    std::vector<char> out;
    testsupport::WaitFor(
        [&] {
          char buf[4096];
          ssize_t r = read(far_.master_fd(), buf, std::min(sizeof(buf), n - out.size()));
          if (r > 0) out.insert(out.end(), buf, buf + r);
          return out.size() >= n;
        },
        2000);
    return out;
  }

  struct termios SlaveAttributes() {
    struct termios t;
    memset(&t, 0, sizeof(t));
    int fd = open(far_.slave_path().c_str(), O_RDWR | O_NOCTTY);
    tcgetattr(fd, &t);
    close(fd);
    return t;
  }

  std::string root_;
  simpty::PtyLink far_;
  std::shared_ptr<TtyioControl> port_ = std::make_shared<TtyioControl>();
};

// A pseudo-terminal always reports 8 data bits without parity; speed, stop
// bits and the raw mode are what it keeps.
TEST_F(TtyioPort, AppliesSettingsAndKeepsThemOnRefusal) {
  ASSERT_EQ(port_->TTY_SetParity(7, 2, 2, 19200), 0);
  struct termios t = SlaveAttributes();
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
  EXPECT_EQ(t.c_lflag, 0u);
  EXPECT_EQ(port_->TTY_SetParity(8, 7, 1, 9600), 2);
  t = SlaveAttributes();
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
  ASSERT_EQ(port_->TTY_SetParity(8, 0, 1, 57600), 0);
  t = SlaveAttributes();
  EXPECT_FALSE(t.c_cflag & CSTOPB);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B0));
}

TEST_F(TtyioPort, SelectsTheUartPins) {
  int fd = open((root_ + "/mem").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  uint32_t cc = 0, d0 = 0;
  EXPECT_EQ(pread(fd, &cc, 4, platform::PinMux::kBase + 0xCC), 4);
  EXPECT_EQ(pread(fd, &d0, 4, platform::PinMux::kBase + 0xD0), 4);
  close(fd);
  EXPECT_EQ(cc, 3u);
  EXPECT_EQ(d0, 3u);
}

TEST_F(TtyioPort, GathersPendingBytes) {
  char buf[1024];
  EXPECT_EQ(port_->TTY_Recvn(buf, sizeof(buf)), 0);
  ASSERT_EQ(port_->TTY_SetParity(8, 0, 1, 9600), 0);
  ASSERT_TRUE(far_.WriteAll("hello", 5));
  ASSERT_TRUE(PendingAtLeast(5));
  ASSERT_EQ(port_->TTY_Recvn(buf, sizeof(buf)), 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
}

TEST_F(TtyioPort, NonBlockingReceiveKeepsTheNewestBytes) {
  ASSERT_EQ(port_->TTY_SetParity(8, 0, 1, 9600), 0);
  std::string data;
  for (int i = 0; i < 300; ++i) data += static_cast<char>(i);
  ASSERT_TRUE(far_.WriteAll(data.data(), data.size()));
  ASSERT_TRUE(PendingAtLeast(300));
  char buf[100];
  ASSERT_EQ(port_->TTY_RecvNB(buf, sizeof(buf)), 100);
  EXPECT_EQ(std::string(buf, 100), data.substr(200));
}

TEST_F(TtyioPort, SendReachesTheFarEndAndDropsPendingInput) {
  ASSERT_EQ(port_->TTY_SetParity(8, 0, 1, 9600), 0);
  ASSERT_TRUE(far_.WriteAll("stale", 5));
  ASSERT_TRUE(PendingAtLeast(5));
  const char frame[] = "\xAA\x01\x17\x01\x35\x8B";
  ASSERT_EQ(port_->TTY_Sendn(frame, 6), 6);
  std::vector<char> got = ReadFar(6);
  EXPECT_EQ(std::string(got.begin(), got.end()), std::string(frame, 6));
  char buf[16];
  EXPECT_EQ(port_->TTY_RecvNB(buf, sizeof(buf)), 0);
}

TEST_F(TtyioPort, WriteToADeadLineGivesUp) {
  ASSERT_EQ(port_->TTY_SetParity(8, 0, 1, 9600), 0);
  port_->SetWriteStallMs(100);
  // Nobody reads the far end: the line fills up and stalls.
  std::string big(1 << 20, 'x');
  int sent = port_->TTY_Sendn(big.data(), static_cast<int>(big.size()));
  EXPECT_GT(sent, 0);
  EXPECT_LT(sent, static_cast<int>(big.size()));
  // The far end is gone: every write fails.
  far_.Close();
  EXPECT_EQ(port_->TTY_SendnNB("abc", 3), 0);
}

TEST(TtyioNoPort, EverythingIsANoOp) {
  std::string root = testsupport::MakeTempDir("ttyio-none");
  setenv("CAMERA_DEVICE_ROOT", root.c_str(), 1);
  TtyioControl port;
  EXPECT_EQ(port.TTY_Ready(2), 0);
  EXPECT_FALSE(port.IsOpen());
  char buf[8];
  EXPECT_EQ(port.TTY_SetParity(8, 0, 1, 9600), 1);
  EXPECT_EQ(port.TTY_Recvn(buf, 8), 0);
  EXPECT_EQ(port.TTY_RecvNB(buf, 8), 0);
  EXPECT_EQ(port.TTY_Sendn("abc", 3), 0);
  EXPECT_EQ(port.TTY_Lock(), 1);
  unsetenv("CAMERA_DEVICE_ROOT");
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace businessserver
