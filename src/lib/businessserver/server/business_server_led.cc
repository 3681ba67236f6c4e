// LED indication: the colour of the current state, its broadcast, and the
// initial state at start-up.
#include "business_server.h"
#include "device_sdk.h"
#include "kxlogging.h"
#include "led_rules.h"
#include "result_rules.h"

namespace businessserver {

void BusinessServer::SetCurLedColor() {
  const int previous = cur_led_color_;
  // Both reads may throw on a document of the wrong kinds; nothing has
  // changed by then.
  int color = cur_led_color_;
  StateColor(led_color_cfg_, LedState(led_color_cfg_, frame_status_, ext_frame_status_), &color);
  cur_led_color_ = color;
  if (check_dev_active_ || ctrl_model_ != 0) return;  // the device check or "set_dev_led" owns it
  device_sdk_->OpenLed(cur_led_color_);
  if (cur_led_color_ != previous) BroadCastLedStatus(cur_led_color_);
}

void BusinessServer::BroadCastLedStatus(int color) {
  Json::Value body;
  body["led_color"] = color;
  broadcast_msg_["body"] = body;
  SendJsonMessage("BUS_BROADCAST_MESSAGE", broadcast_msg_);
}

void BusinessServer::InitLedColorCfg() {
  ReadSetting(keys::kLedColor, led_color_cfg_);
  SetCurLedColor();
}

void BusinessServer::InitLedStatus() {
  ReadSetting(keys::kLedColor, led_color_cfg_);
  Json::Value area;
  unsigned int spaces = 0;
  // A store that does not answer (-1) has delivered no document either.
  if (ReadSetting(keys::kAlgAreaPark, area) <= 0 || !EnabledAreaSpaces(area, &spaces)) {
    KX_LOG(KX_LOG_NOTICE) << "Get AVS_ALG_AREA_PARK Kvdb failed";
    Json::Value info;
    spaces = ReadSetting(keys::kDeviceInfo, info) > 0 ? DeviceInfoSpaces(info) : 3;
  }
  try {
    ParkingAreaCfgInitLed(spaces);
  } catch (const Json::Exception& e) {
    // A colour document of the wrong kinds must not stop the start-up.
    KX_LOG(KX_LOG_ERROR) << "LED colour not applied: " << e.what();
  }
}

void BusinessServer::ParkingAreaCfgInitLed(unsigned int spaces) {
  dev_frame_info_.totle = spaces;
  dev_frame_info_.free = spaces;
  dev_frame_info_.ip = kLocalDeviceIp;
  PushNetStatus(dev_frame_info_, Json::Value());
  frame_status_ = spaces == 0 ? kStateOccupied : kStateFree;
  SetCurLedColor();
}

}  // namespace businessserver
