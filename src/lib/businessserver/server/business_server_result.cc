// Parking results: the device state, the forwarded record and the
// result-encryption setting.
#include <string.h>

#include "base64.h"
#include "business_server.h"
#include "kxlogging.h"
#include "result_rules.h"

namespace businessserver {

void BusinessServer::OnIvsResult(const _TagDpMsg* msg) {
  KX_LOG(KX_LOG_INFO) << "BusinessServer Message : " << msg->name;
  if (msg->data_size != sizeof(KX_Parking_Result_Param)) {
    KX_LOG(KX_LOG_ERROR) << "dmp->data_size != " << msg->data_size;
    KX_LOG(KX_LOG_ERROR)
        << "sizeof(KX_Parking_Result_Param) != " << sizeof(KX_Parking_Result_Param);
    return;
  }
  // The bus data carries no alignment promise; work on an aligned copy.
  KX_Parking_Result_Param result;
  memcpy(&result, msg->data, sizeof result);
  result_seen_ = true;
  try {
    SetDeviceStatus(DeriveFrameStatus(result));
  } catch (const Json::Exception& e) {
    // A stored colour document of the wrong kind keeps the previous colour;
    // the result is still processed and forwarded.
    KX_LOG(KX_LOG_ERROR) << "LED colour not applied: " << e.what();
  }
  UpdateNetPushStatus(&result);
  SendDevRs485ProData(&result);
  if (strcmp(msg->name, "AVS_PARK_RECT_CHANGE") != 0) {
    restart_ticks_ = 1;
    SendBusPlateResultMsg(&result);
  }
}

void BusinessServer::SetDeviceStatus(int status) {
  if (frame_status_ != status) {
    Json::Value changed;
    changed["type"] = "framestatus_changed";
    changed["body"]["frame_status"] = status;
    SendJsonMessage("BUS_BROADCAST_MESSAGE", changed);
  }
  frame_status_ = status;
  SetCurLedColor();
}

void BusinessServer::SendBusPlateResultMsg(KX_Parking_Result_Param* result) {
  if (IsRepeatedTrigger(*result, last_result_)) return;
  MergeForwardedResult(*result, &last_result_);
  bus_.Send("BUS_SIMULATOR_TRIGGER", reinterpret_cast<const char*>(&last_result_),
            sizeof last_result_);
}

void BusinessServer::InitEncCfg() {
  Json::Value cfg;
  ReadSetting(keys::kEncCfg, cfg);
  try {
    enc_level_ = cfg["level"].asUInt();
    const unsigned int len = cfg["data_len"].asUInt();
    enc_data_len_ = len > 16 ? 16 : len;
    enc_data_ = cfg["data"].asString();
    // The key is only checked for decoding; results are forwarded unencrypted.
    std::string key;
    kxbase::Base64::DecodeFromArray(enc_data_.data(), enc_data_.size(), kxbase::Base64::kLenient,
                                    &key, nullptr);
  } catch (const Json::Exception& e) {
    KX_LOG(KX_LOG_ERROR) << e.what();
  }
}

}  // namespace businessserver
