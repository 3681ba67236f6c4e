#include "led_control.h"

#include "kxlogging.h"
#include "phys_register_block.h"

namespace businessserver {

namespace {

// Data-register value per colour code. Code 3 drives every line of the block
// high (white), not only the three LED lines.
constexpr uint32_t kPatterns[] = {
    0x04,  // 0: LED1
    0x08,  // 1: LED2
    0x10,  // 2: LED3
    0xFF,  // 3: white
    0x00,  // 4: off
    0x0C,  // 5: LED1 + LED2
    0x14,  // 6: LED1 + LED3
    0x18,  // 7: LED2 + LED3
};

}  // namespace

LedControl::LedControl() : LedControl(platform::PhysRegisterBlock::Open) {}

LedControl::LedControl(platform::RegisterBlockOpener opener) : opener_(std::move(opener)) {}

LedControl::~LedControl() { KX_LOG(KX_LOG_NOTICE) << "~LedControl"; }

void LedControl::GPIO_Init() {
  std::shared_ptr<platform::RegisterBlock> gpio = opener_(kGpioBase, kGpioSize);
  std::unique_ptr<platform::PinMux> mux = gpio ? platform::PinMux::Open(opener_) : nullptr;
  if (!gpio || !mux) {
    KX_LOG(KX_LOG_NOTICE)
        << "GPIO_Init: LED registers cannot be mapped, LED left untouched";
    return;
  }
  gpio_ = std::move(gpio);
  mux_ = std::move(mux);
  mux_->SelectLedLines();
  gpio_->Write(kGpioDir, gpio_->Read(kGpioDir) | kLedLines);
  gpio_->Write(kGpioData, 0);
}

bool LedControl::ColorPattern(int color, uint32_t* pattern) {
  // Negative codes count as large unsigned values and are refused with them.
  const unsigned int code = static_cast<unsigned int>(color);
  if (code >= sizeof kPatterns / sizeof kPatterns[0]) return false;
  *pattern = kPatterns[code];
  return true;
}

void LedControl::OpenLed(int color) {
  uint32_t pattern = 0;
  if (ColorPattern(color, &pattern)) WriteData(pattern);
}

void LedControl::WriteData(uint32_t pattern) {
  if (gpio_) gpio_->Write(kGpioData, pattern);
}

void LedControl::LED1_SET() { OpenLed(0); }
void LedControl::LED2_SET() { OpenLed(1); }
void LedControl::LED3_SET() { OpenLed(2); }
void LedControl::LED_WHITE() { OpenLed(3); }
void LedControl::LED_CLOSE() { OpenLed(4); }
void LedControl::LED12_SET() { OpenLed(5); }
void LedControl::LED13_SET() { OpenLed(6); }
void LedControl::LED23_SET() { OpenLed(7); }

}  // namespace businessserver
