// Frame counts across cameras: reports of other devices, this device's own
// entry, and the "frame_changed" broadcast with its reset.
#include "business_server.h"
#include "json_text.h"
#include "kxlogging.h"
#include "net_push.h"

namespace businessserver {

void BusinessServer::OnNetPush(const _TagDpMsg* msg) {
  Json::Value data;
  if (!ParseJson(msg->data, msg->data_size, &data)) return;
  try {
    DevFrameInfo info;
    Json::Value cm_devs;
    if (!NetPush::ReadNetReport(data, &info, &cm_devs)) return;
    const std::string_view text(msg->data, msg->data_size);
    const uint64_t dropped = report_limiter_.dropped();
    switch (report_limiter_.Admit(info.ip, text, clock_->MonotonicMs())) {
      case ReportLimiter::Verdict::kDropped:
        // One line per hundred, not one per report of a flood.
        if (dropped % 100 == 0) {
          KX_LOG(KX_LOG_NOTICE) << "net push reports over the rate dropped: " << dropped + 1;
        }
        return;
      case ReportLimiter::Verdict::kRepeat:
        if (net_push_->Refresh(info.ip)) return;
        break;  // the entry is gone (aged or reset): the copy counts again
      case ReportLimiter::Verdict::kProcess:
        break;
    }
    KX_LOG(KX_LOG_INFO) << "net push report from " << info.ip << ", " << msg->data_size << " bytes";
    if (net_push_->InsertNetList(info, cm_devs) != 0) report_limiter_.Forget(info.ip);
  } catch (const Json::Exception& e) {
    KX_LOG(KX_LOG_ERROR) << e.what();
  }
}

void BusinessServer::PushNetStatus(DevFrameInfo info, Json::Value cmDevs) {
  net_push_->InsertNetList(info, cmDevs);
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
  dev_frame_info_.ip = kLocalDeviceIp;
  dev_frame_info_.totle = total;
  dev_frame_info_.free = free;
  PushNetStatus(dev_frame_info_, Json::Value());
}

void BusinessServer::OnUpdatePushDataHandle(void* ctx, uint32_t /*totle*/, uint32_t /*free*/) {
  KX_LOG(KX_LOG_INFO) << "OnUpdatePushDataHandle";
  static_cast<BusinessServer*>(ctx)->BroadCastFrameMsg();
}

// Totals that cannot be real (counts wrapped below zero, forged reports) or
// a message too large to send empty both lists; the outside service that
// links the cameras is told to start over with "ClearAllDestAddr", and the
// entries come back with the next reports.
void BusinessServer::BroadCastFrameMsg() {
  try {
    const FrameDetailInfos& sums = net_push_->sums();
    Json::Value msg;
    msg["type"] = "frame_changed";
    Json::Value& body = msg["body"];
    body["totle"] = sums.totle;
    body["free"] = sums.free;
    net_push_->GetCmDevList(body["cm_dev"]);  // stays null when there are none
    const std::string text = StyledJson(msg);
    KX_LOG(KX_LOG_INFO) << "frame_changed, " << text.size() << " bytes";
    if (NetPush::NeedsReset(sums, text.size())) {
      net_push_->ClearLists();
      Json::Value reset;
      reset["type"] = "ClearAllDestAddr";
      SendJsonMessage("HTTP_REQUEST_MESSAGE_ROOT", reset);
      return;
    }
    bus_.Send("BUS_BROADCAST_MESSAGE", text.data(), text.size());
  } catch (const Json::Exception& e) {
    KX_LOG(KX_LOG_ERROR) << e.what();
  }
  SendYBTtyioData();
}

void BusinessServer::OnDpServerChanged(const _TagDpMsg* msg) {
  KX_LOG(KX_LOG_INFO)
      << "BusinessServer OnDpListenMessage : " << msg->name;
  Json::Value data;
  if (!ParseJson(msg->data, msg->data_size, &data)) {
    KX_LOG(KX_LOG_ERROR) << "OnDpListenMessage Data is not Json";
    return;
  }
  BroadCastFrameMsg();
}

}  // namespace businessserver
