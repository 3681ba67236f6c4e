// The RS-485 side of the device facade: the port on UART 2.
#include "device_sdk.h"
#include "kxlogging.h"

namespace businessserver {

namespace {
constexpr TTY_DEV_ID kRs485Port = 2;
}  // namespace

int DeviceSdk::InitTtyio() {
  int code = ttyio_control_->TTY_Ready(kRs485Port) == 1
                 ? ttyio_control_->TTY_SetParity(8, 0, 1, 9600)
                 : -1;
  if (code != 0) {
    KX_LOG(KX_LOG_ERROR) << "TTYIO Init Failed Num : " << code;
  }
  return code;
}

int DeviceSdk::SetTtyioParity(int databits, int parity, int stopbits, int speed) {
  return ttyio_control_->TTY_SetParity(databits, parity, stopbits, speed);
}

int DeviceSdk::SendTtyioData(const char* buf, int len) {
  return ttyio_control_->TTY_Sendn(buf, len);
}

}  // namespace businessserver
