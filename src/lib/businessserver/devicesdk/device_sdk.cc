#include "device_sdk.h"

#include "kxlogging.h"

namespace businessserver {

DeviceSdk::DeviceSdk() : DeviceSdk(std::make_shared<LedControl>()) {}

DeviceSdk::DeviceSdk(std::shared_ptr<LedControl> led_control)
    : led_control_(std::move(led_control)) {}

DeviceSdk::~DeviceSdk() {
  ttyio_control_->TTY_Clean();
  KX_LOG(KX_LOG_NOTICE) << "~DeviceSdk";
}

int DeviceSdk::Init() {
  InitLed();
  return InitTtyio();
}

void DeviceSdk::InitLed() { led_control_->GPIO_Init(); }

void DeviceSdk::OpenLed(int color) { led_control_->OpenLed(color); }

}  // namespace businessserver
