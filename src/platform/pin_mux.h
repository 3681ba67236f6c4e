// The SoC's pin multiplexer: one register per pin selecting the function the
// pin carries. Every driver that claims pins (the UARTs, the LED lines) goes
// through this one block.
#ifndef PLATFORM_PIN_MUX_H_
#define PLATFORM_PIN_MUX_H_

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>
#include <memory>

#include "register_block.h"

namespace platform {

class PinMux {
 public:
  // Physical block of the function selects and its mapped size.
  static constexpr uint64_t kBase = 0x200F0000;
  static constexpr size_t kSize = 0x108;

  // Function selects (register offsets) and the function each driver puts
  // there.
  static constexpr size_t kUart1Rx = 0xC0;
  static constexpr size_t kUart1Tx = 0xC8;
  static constexpr size_t kUartA = 0xCC;
  static constexpr size_t kUartB = 0xD0;
  static constexpr uint32_t kUartFunction = 3;
  static constexpr size_t kLed1 = 0xE8;
  static constexpr size_t kLed2 = 0xEC;
  static constexpr size_t kLed3 = 0xF0;
  static constexpr uint32_t kGpioFunction = 1;

  // Maps the block through `opener`; null when it cannot be reached (the
  // opener has logged why).
  static std::unique_ptr<PinMux> Open(const RegisterBlockOpener& opener);
  explicit PinMux(std::shared_ptr<RegisterBlock> regs) : regs_(std::move(regs)) {}

  // Stores `function` into each select of `pins`, in the order given.
  void Select(std::initializer_list<size_t> pins, uint32_t function);
  // The two UART 1 pins (the beacon module's port).
  void SelectUart1() { Select({kUart1Rx, kUart1Tx}, kUartFunction); }
  // The pin pair every serial port claims when it opens, whatever the port.
  void SelectSerialPins() { Select({kUartA, kUartB}, kUartFunction); }
  // The three LED lines as GPIO outputs.
  void SelectLedLines() { Select({kLed1, kLed2, kLed3}, kGpioFunction); }

 private:
  std::shared_ptr<RegisterBlock> regs_;
};

}  // namespace platform

#endif  // PLATFORM_PIN_MUX_H_
