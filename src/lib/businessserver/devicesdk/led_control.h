// Driver of the indicator LED: three channels on lines 2-4 of one PL061 GPIO
// block, reached through the pin multiplexer and the GPIO registers in
// physical memory. A colour code 0-7 becomes one store into the data register.
#ifndef BUSINESSSERVER_DEVICESDK_LED_CONTROL_H_
#define BUSINESSSERVER_DEVICESDK_LED_CONTROL_H_

#include <memory>

#include "pin_mux.h"
#include "register_block.h"

namespace businessserver {

class LedControl : public std::enable_shared_from_this<LedControl> {
 public:
  static constexpr uint64_t kGpioBase = 0x201B0000;
  static constexpr size_t kGpioSize = 0x420;
  // Data register with all eight line-mask address bits set: one store sets
  // every output line of the block.
  static constexpr size_t kGpioData = 0x3FC;
  static constexpr size_t kGpioDir = 0x400;
  static constexpr uint32_t kLedLines = 0x1C;

  // Reaches the registers through the device root's physical memory.
  LedControl();
  // Reaches the registers through `opener` (tests pass memory-backed blocks).
  explicit LedControl(platform::RegisterBlockOpener opener);
  ~LedControl();
  LedControl(const LedControl&) = delete;
  LedControl& operator=(const LedControl&) = delete;

  // Maps both register windows, makes lines 2-4 outputs (other lines keep
  // their direction) and switches every channel off. When either window
  // cannot be mapped, nothing is written, one line is logged, and every later
  // LED operation leaves the hardware alone.
  void GPIO_Init();

  // Stores the pattern of colour code `color` (0-7) into the data register;
  // any other code, negative ones included, writes nothing.
  void OpenLed(int color);

  void LED1_SET();
  void LED2_SET();
  void LED3_SET();
  void LED12_SET();
  void LED13_SET();
  void LED23_SET();
  void LED_WHITE();
  void LED_CLOSE();

  // The data-register pattern of a colour code; false for codes outside 0-7.
  static bool ColorPattern(int color, uint32_t* pattern);

  bool IsMapped() const { return gpio_ != nullptr; }

 private:
  void WriteData(uint32_t pattern);

  platform::RegisterBlockOpener opener_;
  std::unique_ptr<platform::PinMux> mux_;
  std::shared_ptr<platform::RegisterBlock> gpio_;
};

}  // namespace businessserver

#endif  // BUSINESSSERVER_DEVICESDK_LED_CONTROL_H_
