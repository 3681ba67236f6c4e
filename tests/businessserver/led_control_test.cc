// The LED driver against memory-backed register blocks, and once against the
// device root's physical-memory file.
#include "led_control.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <fstream>

#include "device_root.h"
#include "device_sdk.h"
#include "kxlogging.h"
#include "memory_register_block.h"
#include "services.h"

namespace businessserver {
namespace {

using platform::MemoryRegisterBlock;
using platform::PinMux;
using platform::RegisterBlock;
using platform::RegisterBlockOpener;
using Store = MemoryRegisterBlock::Store;

class LedControlTest : public ::testing::Test {
 protected:
  RegisterBlockOpener Opener(bool gpio_ok = true, bool mux_ok = true) {
    return [this, gpio_ok, mux_ok](uint64_t phys, size_t size) -> std::shared_ptr<RegisterBlock> {
      opened_.push_back({phys, size});
      if (phys == LedControl::kGpioBase && size == LedControl::kGpioSize && gpio_ok) return gpio_;
      if (phys == PinMux::kBase && size == PinMux::kSize && mux_ok) return mux_;
      return nullptr;
    };
  }

  std::shared_ptr<MemoryRegisterBlock> gpio_ =
      std::make_shared<MemoryRegisterBlock>(LedControl::kGpioSize);
  std::shared_ptr<MemoryRegisterBlock> mux_ =
      std::make_shared<MemoryRegisterBlock>(PinMux::kSize);
  std::vector<std::pair<uint64_t, size_t>> opened_;
};

TEST_F(LedControlTest, InitSelectsThePinsAddsOutputsAndSwitchesOff) {
  gpio_->Poke(LedControl::kGpioDir, 0x41);   // lines of other users stay as they are
  gpio_->Poke(LedControl::kGpioData, 0x18);  // whatever was lit before
  LedControl led(Opener());
  EXPECT_TRUE(mux_->stores().empty());  // construction touches no hardware
  led.GPIO_Init();
  EXPECT_TRUE(led.IsMapped());
  EXPECT_EQ(mux_->stores(), (std::vector<Store>{{0xE8, 1}, {0xEC, 1}, {0xF0, 1}}));
  EXPECT_EQ(gpio_->stores(), (std::vector<Store>{{0x400, 0x5D}, {0x3FC, 0}}));
}

TEST_F(LedControlTest, EveryColourCodeThroughTheDeviceFacade) {
  struct Case {
    int code;
    bool writes;
    uint32_t value;
  };
  const Case cases[] = {
      {0, true, 0x04}, {1, true, 0x08}, {2, true, 0x10},     {3, true, 0xFF},
      {4, true, 0x00}, {5, true, 0x0C}, {6, true, 0x14},     {7, true, 0x18},
      {8, false, 0},   {-1, false, 0},  {INT_MIN, false, 0}, {INT_MAX, false, 0},
  };
  DeviceSdk sdk(std::make_shared<LedControl>(Opener()));
  EXPECT_EQ(sdk.Init(), -1);  // the RS-485 port decides the result; there is none here
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const uint32_t before = 0xA5;
    gpio_->Poke(LedControl::kGpioData, before);
    gpio_->ClearStores();
    sdk.OpenLed(c.code);
    if (c.writes) {
      // One whole-register store, no read-back: it replaces every line.
      EXPECT_EQ(gpio_->stores(), (std::vector<Store>{{LedControl::kGpioData, c.value}}));
      EXPECT_EQ(gpio_->Peek(LedControl::kGpioData), c.value);
    } else {
      EXPECT_TRUE(gpio_->stores().empty());
      EXPECT_EQ(gpio_->Peek(LedControl::kGpioData), before);
    }
  }
  EXPECT_TRUE(mux_->stores().size() == 3u);  // only GPIO_Init touched the mux
}

TEST_F(LedControlTest, NamedPatternsStoreTheirValues) {
  struct Case {
    const char* name;
    void (LedControl::*op)();
    uint32_t value;
  };
  const Case cases[] = {
      {"LED1_SET", &LedControl::LED1_SET, 0x04},   {"LED2_SET", &LedControl::LED2_SET, 0x08},
      {"LED3_SET", &LedControl::LED3_SET, 0x10},   {"LED_WHITE", &LedControl::LED_WHITE, 0xFF},
      {"LED_CLOSE", &LedControl::LED_CLOSE, 0x00}, {"LED12_SET", &LedControl::LED12_SET, 0x0C},
      {"LED13_SET", &LedControl::LED13_SET, 0x14}, {"LED23_SET", &LedControl::LED23_SET, 0x18},
  };
  LedControl led(Opener());
  led.GPIO_Init();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gpio_->ClearStores();
    (led.*c.op)();
    EXPECT_EQ(gpio_->stores(), (std::vector<Store>{{LedControl::kGpioData, c.value}}));
  }
}

TEST_F(LedControlTest, WithoutMappableMemoryNothingIsWrittenAndOneLineLogged) {
  struct Case {
    const char* what;
    bool gpio_ok, mux_ok;
  };
  const Case cases[] = {{"no GPIO window", false, true}, {"no mux window", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = testsupport::MakeTempDir("led");
    const std::string log = dir + "/led.log";
    setenv("KXLOG_FILE", log.c_str(), 1);
    InitKxLogging(0, nullptr);
    gpio_->ClearStores();
    mux_->ClearStores();
    {
      LedControl led(Opener(c.gpio_ok, c.mux_ok));
      led.GPIO_Init();
      EXPECT_FALSE(led.IsMapped());
      for (int code = -1; code <= 8; ++code) led.OpenLed(code);
      led.LED_WHITE();
    }
    ExitKxLogging();
    unsetenv("KXLOG_FILE");
    InitKxLogging(0, nullptr);
    EXPECT_TRUE(gpio_->stores().empty());
    EXPECT_TRUE(mux_->stores().empty());
    const std::string text = testsupport::ReadFile(log);
    size_t count = 0;
    for (size_t at = text.find("GPIO_Init"); at != std::string::npos;
         at = text.find("GPIO_Init", at + 1)) {
      ++count;
    }
    EXPECT_EQ(count, 1u) << text;
    unlink(log.c_str());
    rmdir(dir.c_str());
  }
}

uint32_t ReadPhysWord(const std::string& mem_file, uint64_t phys) {
  std::ifstream in(mem_file, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(phys));
  unsigned char b[4] = {0, 0, 0, 0};
  in.read(reinterpret_cast<char*>(b), 4);
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

TEST(LedPhysicalMemory, ColourReachesTheDataRegisterInTheMemoryFile) {
  const std::string root = testsupport::MakeTempDir("devroot");
  const std::string mem = root + "/mem";
  setenv("CAMERA_DEVICE_ROOT", root.c_str(), 1);
  {
    DeviceSdk sdk;
    sdk.Init();
    EXPECT_EQ(ReadPhysWord(mem, 0x201B0400) & 0x1C, 0x1Cu);
    EXPECT_EQ(ReadPhysWord(mem, 0x200F00E8), 1u);
    EXPECT_EQ(ReadPhysWord(mem, 0x200F00F0), 1u);
    sdk.OpenLed(2);
    EXPECT_EQ(ReadPhysWord(mem, 0x201B03FC), 0x10u);
    sdk.OpenLed(9);
    EXPECT_EQ(ReadPhysWord(mem, 0x201B03FC), 0x10u);
    sdk.OpenLed(3);
    EXPECT_EQ(ReadPhysWord(mem, 0x201B03FC), 0xFFu);
  }
  unsetenv("CAMERA_DEVICE_ROOT");
  unlink(mem.c_str());
  rmdir(root.c_str());
}

TEST(LedPhysicalMemory, WorkstationWithoutDeviceRootLeavesHardwareAlone) {
  if (devroot::IsTargetBuild()) GTEST_SKIP() << "the camera build uses the real memory device";
  unsetenv("CAMERA_DEVICE_ROOT");
  LedControl led;
  led.GPIO_Init();
  EXPECT_FALSE(led.IsMapped());
  led.OpenLed(1);  // must not fault on the unmapped window
}

}  // namespace
}  // namespace businessserver
