// The serial drivers over the fake port and memory-backed pin registers:
// failures the pseudo-terminal cannot produce, and the pins each driver
// claims through the one pin multiplexer.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "blue_tooth.h"
#include "fake_serial_port.h"
#include "memory_register_block.h"
#include "services.h"
#include "ttyio_control.h"

namespace businessserver {
namespace {

using platform::MemoryRegisterBlock;
using platform::PinMux;
using platform_testing::FakeSerialPort;
using Store = MemoryRegisterBlock::Store;

class FakePortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testsupport::MakeTempDir("fakeport");
    setenv("CAMERA_DEVICE_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("CAMERA_DEVICE_ROOT");
    std::filesystem::remove_all(root_);
  }

  platform::RegisterBlockOpener Opener(bool ok = true) {
    return [this, ok](uint64_t phys, size_t size) -> std::shared_ptr<platform::RegisterBlock> {
      if (!ok || phys != PinMux::kBase || size != PinMux::kSize) return nullptr;
      return mux_;
    };
  }

  std::string root_;
  std::shared_ptr<FakeSerialPort::State> line_ = std::make_shared<FakeSerialPort::State>();
  std::shared_ptr<MemoryRegisterBlock> mux_ = std::make_shared<MemoryRegisterBlock>(PinMux::kSize);
};

TEST_F(FakePortTest, SendRetriesFailedAndShortWritesUntilTheStallLimit) {
  struct Case {
    const char* name;
    int failing_writes;
    int write_errno;
    size_t max_write;
    int sent;
  };
  const Case cases[] = {
      {"every byte at once", 0, 0, 100, 10},
      {"short writes", 0, 0, 3, 10},
      {"two busy writes, then room", 2, EAGAIN, 100, 10},
      {"a failing line gives up with nothing sent", 1000000, EIO, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    line_ = std::make_shared<FakeSerialPort::State>();
    TtyioControl port(FakeSerialPort::Factory(line_), Opener());
    port.SetWriteStallMs(20);
    ASSERT_EQ(port.TTY_Ready(2), 1);
    line_->failing_writes = c.failing_writes;
    line_->write_errno = c.write_errno;
    line_->max_write = c.max_write;
    EXPECT_EQ(port.TTY_Sendn("0123456789", 10), c.sent);
    EXPECT_EQ(line_->written, std::string("0123456789", c.sent));
    EXPECT_EQ(line_->drains, 1);
  }
}

TEST_F(FakePortTest, RefusedOpenLeavesNoPort) {
  line_->open_errno = EACCES;
  TtyioControl port(FakeSerialPort::Factory(line_), Opener());
  EXPECT_EQ(port.TTY_Ready(2), 0);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.fd(), -1);
  EXPECT_EQ(port.TTY_Sendn("x", 1), 0);
  EXPECT_EQ(port.TTY_SetParity(8, 0, 1, 9600), 1);
}

TEST_F(FakePortTest, CleanPutsBackTheSettingsFoundAtOpening) {
  line_->settings.c_cflag = CS7 | B2400;
  TtyioControl port(FakeSerialPort::Factory(line_), Opener());
  ASSERT_EQ(port.TTY_Ready(2), 1);
  EXPECT_EQ(line_->path, root_ + "/ttyAMA2");
  ASSERT_EQ(port.TTY_SetParity(8, 0, 1, 9600), 0);
  EXPECT_EQ(line_->settings.c_cflag, static_cast<tcflag_t>(CLOCAL | CREAD | CS8 | B9600));
  port.TTY_Clean();
  EXPECT_FALSE(line_->open);
  EXPECT_EQ(line_->settings.c_cflag, static_cast<tcflag_t>(CS7 | B2400));
}

TEST_F(FakePortTest, PinsOfEachDriverGoThroughTheOneMultiplexer) {
  TtyioControl rs485(FakeSerialPort::Factory(line_), Opener());
  ASSERT_EQ(rs485.TTY_Ready(2), 1);
  EXPECT_EQ(mux_->stores(), (std::vector<Store>{{0xCC, 3}, {0xD0, 3}}));

  mux_->ClearStores();
  BlueTooth beacon(FakeSerialPort::Factory(line_), Opener());
  ASSERT_EQ(beacon.Uart1_Init(), 0);
  EXPECT_EQ(mux_->stores(), (std::vector<Store>{{0xC0, 3}, {0xC8, 3}, {0xCC, 3}, {0xD0, 3}}));
  EXPECT_EQ(line_->path, root_ + "/ttyAMA1");
  EXPECT_EQ(line_->settings.c_cflag, static_cast<tcflag_t>(CLOCAL | CREAD | CS8 | B115200));
}

TEST_F(FakePortTest, BeaconWithoutThePinRegistersOpensNothing) {
  BlueTooth beacon(FakeSerialPort::Factory(line_), Opener(false));
  EXPECT_EQ(beacon.Uart1_Init(), -1);
  EXPECT_FALSE(line_->open);
  EXPECT_TRUE(mux_->stores().empty());
}

}  // namespace
}  // namespace businessserver
