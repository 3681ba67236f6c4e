// Frame counts across cameras: reports of other devices, this device's own
// entry, the "frame_changed" broadcast with its reset, and the commands that
// read the totals.
#include "business_server.h"
#include "json_text.h"
#include "kxlogging.h"
#include "net_push.h"
#include "setting_checks.h"

namespace businessserver {

void BusinessServer::OnNetPush(const _TagDpMsg* msg) {
  CKxLogStream(KX_LOG_INFO, __FILE__, __LINE__, 0) << std::string(msg->data, msg->data_size);
  Json::Value data;
  if (!ParseJson(msg->data, msg->data_size, &data)) return;
  try {
    DevFrameInfo info;
    Json::Value cm_devs;
    if (!NetPush::ReadNetReport(data, &info, &cm_devs)) return;
    PushNetStatus(info, cm_devs);
  } catch (const Json::Exception& e) {
    CKxLogStream(KX_LOG_ERROR, __FILE__, __LINE__, 0) << e.what();
  }
}

void BusinessServer::PushNetStatus(DevFrameInfo info, Json::Value cmDevs) {
  net_push->InsertNetList(info, cmDevs);
}

// Keeps the stored position ("set_dev_pos") in the device's own entry, so
// that its spaces count in the group the device was placed in.
void BusinessServer::UpdateNetPushStatus(KX_Parking_Result_Param* result) {
  uint32_t total = 0, free = 0;
  for (const KX_ParkingResult& e : result->spaces) {
    if (e.enable != 1) continue;
    ++total;
    if (e.parkingstatus == 0) ++free;
  }
  dev_frame_info.ip = kLocalDeviceIp;
  dev_frame_info.totle = total;
  dev_frame_info.free = free;
  PushNetStatus(dev_frame_info, Json::Value());
}

void BusinessServer::OnUpdatePushDataHandle(void* ctx, uint32_t /*totle*/, uint32_t /*free*/) {
  CKxLogStream(KX_LOG_INFO, __FILE__, __LINE__, 0) << "OnUpdatePushDataHandle";
  static_cast<BusinessServer*>(ctx)->BroadCastFrameMsg();
}

// Totals that cannot be real (counts wrapped below zero, forged reports) or
// a message too large to send empty both lists; the outside service that
// links the cameras is told to start over with "ClearAllDestAddr", and the
// entries come back with the next reports.
void BusinessServer::BroadCastFrameMsg() {
  try {
    const FrameDetailInfos& sums = net_push->sums();
    Json::Value msg;
    msg["type"] = "frame_changed";
    msg["body"]["totle"] = sums.totle;
    msg["body"]["free"] = sums.free;
    Json::Value cm_devs;  // stays null when there are none
    net_push->GetCmDevList(cm_devs);
    msg["body"]["cm_dev"] = cm_devs;
    const std::string text = StyledJson(msg);
    CKxLogStream(KX_LOG_INFO, __FILE__, __LINE__, 0) << text;
    if (NetPush::NeedsReset(sums, text.size())) {
      net_push->ClearLists();
      Json::Value reset;
      reset["type"] = "ClearAllDestAddr";
      SendJsonMessage("HTTP_REQUEST_MESSAGE_ROOT", reset);
      return;
    }
    DpClient_SendDpMessage("BUS_BROADCAST_MESSAGE", 0, text.data(), static_cast<int>(text.size()));
  } catch (const Json::Exception& e) {
    CKxLogStream(KX_LOG_ERROR, __FILE__, __LINE__, 0) << e.what();
  }
  SendYBTtyioData();
}

void BusinessServer::OnDpServerChanged(const _TagDpMsg* msg) {
  CKxLogStream(KX_LOG_INFO, __FILE__, __LINE__, 0)
      << "BusinessServer OnDpListenMessage : " << msg->name;
  Json::Value data;
  if (!ParseJson(msg->data, msg->data_size, &data)) {
    CKxLogStream(KX_LOG_ERROR, __FILE__, __LINE__, 0) << "OnDpListenMessage Data is not Json";
    return;
  }
  BroadCastFrameMsg();
}

int BusinessServer::OnNetPushConfigCommand(const std::string& type, const Json::Value& body,
                                           const std::string& body_text, Json::Value& reply) {
  if (type == "get_net_status") {
    Json::Value status;
    GetFrameInfoJs(&net_push->sums(), status);
    reply["body"] = status;
  } else if (type == "get_frame_status") {
    reply["body"]["totle"] = net_push->sums().totle;
    reply["body"]["free"] = net_push->sums().free;
  } else if (type == "set_dev_pos") {
    // A position outside the groups would take the device's own entry out
    // of the net list; it is refused and the current one stays.
    if (!DevicePositionValid(body)) {
      CKxLogStream(KX_LOG_ERROR, __FILE__, __LINE__, 0) << "set_dev_pos refused: pos must be 0-3";
      return 0;
    }
    const int stored =
        SetKeyValueAndReplyBuf(keys::kDevPos.name, static_cast<unsigned char>(keys::kDevPos.len),
                               body_text.data(), static_cast<int>(body_text.size()));
    InitDevPos();
    PushNetStatus(dev_frame_info, Json::Value());
    return stored == -1 ? 0 : 1;
  } else {
    return -1;
  }
  return 1;
}

}  // namespace businessserver
