// The business server's single facade over the device hardware. It owns the
// LED driver and initialises it at start; the serial port joins it with its
// own driver.
#ifndef BUSINESSSERVER_DEVICESDK_DEVICE_SDK_H_
#define BUSINESSSERVER_DEVICESDK_DEVICE_SDK_H_

#include <memory>

#include "led_control.h"

namespace businessserver {

class DeviceSdk : public std::enable_shared_from_this<DeviceSdk> {
 public:
  // Creates the drivers; touches no hardware.
  DeviceSdk();
  // Uses the given LED driver (tests hand in one over memory-backed registers).
  explicit DeviceSdk(std::shared_ptr<LedControl> led_control);
  ~DeviceSdk();
  DeviceSdk(const DeviceSdk&) = delete;
  DeviceSdk& operator=(const DeviceSdk&) = delete;

  // Initialises every device of the facade once at start-up, before anything
  // asks for a colour. Returns 0 when the devices that report a result were
  // set up; the LED reports none (see LedControl::GPIO_Init).
  int Init();
  // Maps the LED registers and switches the LED off.
  void InitLed();
  // Shows colour code `color` (0-7); other codes leave the LED as it is.
  void OpenLed(int color);

 private:
  std::shared_ptr<LedControl> led_control_;
};

}  // namespace businessserver

#endif  // BUSINESSSERVER_DEVICESDK_DEVICE_SDK_H_
