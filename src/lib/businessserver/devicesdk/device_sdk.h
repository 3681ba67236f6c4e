// The business server's single facade over the device hardware. It owns the
// LED driver and initialises it at start; the serial port joins it with its
// own driver.
#ifndef BUSINESSSERVER_DEVICESDK_DEVICE_SDK_H_
#define BUSINESSSERVER_DEVICESDK_DEVICE_SDK_H_

#include <memory>

#include "led_control.h"
#include "ttyio_control.h"

namespace kxconn {
class EVT_LOOP;
class EVT_TIMER;
}  // namespace kxconn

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

  // ---- RS-485 port (UART 2), device_sdk_serial.cc ----
  // Called with each chunk of received bytes.
  typedef void (*TtyioReadCallback)(void* data, int len, void* user);
  // Opens the port with 9600 8N1. Returns 0 when ready, the TTY_SetParity
  // code, or -1 when the port could not be opened (all logged).
  int InitTtyio();
  // Applies line settings; TTY_SetParity's result. Without a port: 1, and
  // nothing is touched.
  int SetTtyioParity(int databits, int parity, int stopbits, int speed);
  // Sends the bytes (TTY_Sendn); the count written, 0 without a port.
  int SendTtyioData(const char* buf, int len);
  // Polls the port every 10 ms on `loop` and hands each received chunk (at
  // most 1024 bytes) to `cb` with `user`.
  void SetTtyioReadDataCallback(TtyioReadCallback cb, void* user, kxconn::EVT_LOOP* loop);
  // The poll timer's handler; `user` is the DeviceSdk. Returns 0.
  static int HandleReadTtyioData(int fd, short events, const void* user);
  std::shared_ptr<TtyioControl> ttyio_control() const { return ttyio_control_; }

 private:
  std::shared_ptr<LedControl> led_control_;
  std::shared_ptr<TtyioControl> ttyio_control_ = std::make_shared<TtyioControl>();
  std::shared_ptr<kxconn::EVT_TIMER> read_timer_;  // created with the read callback
  TtyioReadCallback read_cb_ = nullptr;
  void* read_user_ = nullptr;
};

}  // namespace businessserver

#endif  // BUSINESSSERVER_DEVICESDK_DEVICE_SDK_H_
