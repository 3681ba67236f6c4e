// External control, the device check, the LED command and the start-up
// loaders of the control model and the device position.
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "business_server.h"
#include "ctrl_rules.h"
#include "device_sdk.h"
#include "kxlogging.h"
#include "led_rules.h"

namespace businessserver {

void BusinessServer::OnConfigControl_Ext(const _TagDpMsg* msg) {
  Json::Value reply;
  SetReplyJsonStatus(reply, kStateOk, kTextOk);
  Json::Value request;
  if (CheckReqMsg(reply, request, msg) == 0) {
    try {
      reply["type"] = request["type"];
      const std::string type = request["type"].asString();
      Json::Value body = request["body"];
      if (type == "check_controled_device") {
        if (!ExternalControlEnabled(led_color_cfg_)) {
          SetReplyJsonStatus(reply, kStateNoExtControl, kTextNoExtControl);
        }
      } else if (type == "external_control_framestatus") {
        ExtControlFrameStatus(body, reply);
      } else {
        SetReplyJsonStatus(reply, kStateBadType, kTextBadType);
      }
    } catch (const Json::Exception& e) {
      SetReplyJsonStatus(reply, kStateSetError, kTextSetError);
      KX_LOG(KX_LOG_ERROR) << e.what();
    }
  }
  SendJsonReply(msg, reply);
}

void BusinessServer::ExtControlFrameStatus(Json::Value& body, Json::Value& reply) {
  ExtLogHandle(body);
  ext_frame_status_ = body["frame_status"].asInt();
  SetCurLedColor();
  // The state is kept either way and shows once external control is enabled.
  if (!ExternalControlEnabled(led_color_cfg_)) {
    SetReplyJsonStatus(reply, kStateNoExtControl, kTextNoExtControl);
  }
}

void BusinessServer::StartCheckDev(const Json::Value& body) {
  try {
    const int led = body["led"].asInt();
    const int seconds = body["time"].asInt();
    // Starting the timer while a check runs re-arms it.
    check_dev_timer_.Start(CheckDevDelayMs(seconds), 0);
    check_dev_active_ = true;
    device_sdk_->OpenLed(led);
    BroadCastLedStatus(led);
  } catch (const Json::Exception& e) {
    KX_LOG(KX_LOG_ERROR) << e.what();
  }
}

int BusinessServer::HandleCheckDev(int /*fd*/, short /*events*/, const void* user) {
  BusinessServer* self = static_cast<BusinessServer*>(const_cast<void*>(user));
  self->check_dev_active_ = false;
  const int color = self->ctrl_model_ == 0 ? self->cur_led_color_ : self->dev_led_color_;
  self->device_sdk_->OpenLed(color);
  self->BroadCastLedStatus(color);
  return 0;
}

void BusinessServer::SetDevLed(const Json::Value& body) {
  try {
    dev_led_color_ = static_cast<int>(body["led"].asUInt());
    device_sdk_->OpenLed(dev_led_color_);
    BroadCastLedStatus(dev_led_color_);
  } catch (const Json::Exception& e) {
    KX_LOG(KX_LOG_ERROR) << e.what();
  }
}

void BusinessServer::InitDevCtrlMdl() {
  Json::Value cfg;
  ReadSetting(keys::kDevCtrlMdl, cfg);
  try {
    const Json::Value& doc = cfg;
    ctrl_model_ = doc["model"].asUInt();
  } catch (const Json::Exception& e) {
    KX_LOG(KX_LOG_ERROR) << e.what();
  }
}

void BusinessServer::InitDevPos() {
  Json::Value cfg;
  ReadSetting(keys::kDevPos, cfg);
  try {
    const Json::Value& doc = cfg;
    dev_frame_info_.pos = doc["pos"].asUInt();
  } catch (const Json::Exception& e) {
    KX_LOG(KX_LOG_ERROR) << e.what();
  }
}

void BusinessServer::GetCurrentTimeStr(char* out) {
  const time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  // Formatted in a buffer wide enough for any field values, then bounded to
  // the 32 bytes callers provide.
  char text[96];
  snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
           local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  const size_t len = strnlen(text, 31);
  memcpy(out, text, len);
  out[len] = '\0';
}

}  // namespace businessserver
