// The RS-485 port: line settings, the receive broadcast, raw sends for other
// processes, and the frames that follow parking results and the 4-second
// tick (configurable, YB and SW).
#include <string.h>

#include <algorithm>

#include "base64.h"
#include "business_server.h"
#include "device_sdk.h"
#include "ext_serial_format.h"
#include "json_text.h"
#include "kxlogging.h"

namespace businessserver {

namespace {

bool IsLineSettings(const Json::Value& cfg) {
  if (!cfg.isObject()) return false;
  for (const char* name : {"ttyionum", "baudrate", "checkbit", "databit", "stopbit"}) {
    if (!cfg[name].isInt()) return false;
  }
  return true;
}

// A space's frame follows a result unless the space was reported only by a
// periodic trigger without a change.
bool SpaceFrameDue(const KX_ParkingResult& e) {
  return e.enable == 1 && !(e.ischange == 0 && e.triggertype == 1);
}

}  // namespace

void BusinessServer::SetTtyioParity() {
  Json::Value cfg;
  ReadSetting(keys::kTtyio, cfg);
  if (!IsLineSettings(cfg)) StoreDefaultSetting(keys::kTtyio, &cfg);
  device_sdk_->SetTtyioParity(cfg["databit"].asInt(), cfg["checkbit"].asInt(),
                              cfg["stopbit"].asInt(), cfg["baudrate"].asInt());
}

void BusinessServer::OnReadTtyioDataHandle(void* data, int len, void* user) {
  BusinessServer* self = static_cast<BusinessServer*>(user);
  KX_LOG(KX_LOG_INFO) << "OnReadTtyioDataHandle : " << len;
  std::string text;
  kxbase::Base64::EncodeFromArray(data, static_cast<size_t>(len), &text);
  Json::Value msg;
  msg["type"] = "ttyio_data_bro";
  msg["body"]["data"] = text;
  msg["body"]["data_len"] = len;
  self->SendJsonMessage("BUS_BROADCAST_MESSAGE", msg);
}

void BusinessServer::SendTtyioDataRequest(const Json::Value& body) {
  const std::string text = body["data"].asString();
  const int wanted = body["data_len"].asInt();
  std::string bytes;
  if (!kxbase::Base64::DecodeFromArray(text.data(), text.size(), kxbase::Base64::kStrict, &bytes,
                                       nullptr)) {
    KX_LOG(KX_LOG_ERROR) << "send_ttyio_data: data is not base64";
    return;
  }
  const int count = std::min(wanted, static_cast<int>(bytes.size()));
  if (count > 0) device_sdk_->SendTtyioData(bytes.data(), count);
}

void BusinessServer::InitRs485Cfg() {
  Json::Value cfg;
  ReadSetting(keys::kRs485Pro, cfg);
  if (rs485_pro_build_->SetRs485Cfg(cfg) == 1) return;
  size_t len = 0;
  const char* text = DefaultDocument(keys::kRs485Pro.default_no, &len);
  const std::string layout(text, len);
  StoreSetting(keys::kRs485Pro, layout);
  rs485_pro_build_->SetRs485Str(layout);
}

bool BusinessServer::SetRs485Cfg(const std::string& text) {
  if (rs485_pro_build_->SetRs485Str(text) != 1) {
    InitRs485Cfg();
    return false;
  }
  return StoreSetting(keys::kRs485Pro, text);
}

void BusinessServer::SendDevRs485ProData(KX_Parking_Result_Param* result) {
  if (result == nullptr || ttyio_halt_ != 0) return;
  switch (ext_proto_.ResultOutput()) {
    case Rs485ResultOutput::kNone:
      return;
    case Rs485ResultOutput::kSw:
      SendSWTtyioData(result);
      return;
    case Rs485ResultOutput::kConfigurable:
      break;
  }
  const FrameDetailInfos counts = SerialFrameCounts();
  for (const KX_ParkingResult& e : result->spaces) {
    if (!SpaceFrameDue(e)) continue;
    unsigned int len = 0;
    unsigned char* frame = rs485_pro_build_->GetDevRs485ProData(len, counts.free, counts.totle, &e);
    if (len > 0) device_sdk_->SendTtyioData(reinterpret_cast<char*>(frame), static_cast<int>(len));
  }
}

void BusinessServer::InitExtProtoConst() {
  Json::Value doc;
  ReadSetting(keys::kExtTtyio, doc);
  if (ext_proto_.Load(doc) == 1) {
    StoreSetting(keys::kExtTtyio, StyledJson(doc));
  }
}

void BusinessServer::SendYBTtyioData() {
  if (ttyio_halt_ != 0 || !ext_proto_.DisplaysInUse()) return;
  const FrameDetailInfos sums = SerialFrameCounts();
  GroupFreeCounts counts;
  counts.n_free = sums.n_frees;
  counts.l_free = sums.l_frees;
  counts.r_free = sums.r_frees;
  counts.f_free = sums.f_frees;
  YbDisplayFrame frames[3];
  const int n = ext_proto_.YbDisplays(counts, frames);
  for (int i = 0; i < n; ++i) SendYBTtyioSingleData(frames[i].value, frames[i].address);
}

void BusinessServer::SendYBTtyioSingleData(unsigned int value, unsigned int address) {
  unsigned char frame[ExtSerialFormat::kYbMaxFrame];
  size_t len = ExtSerialFormat::BuildYbFrame(frame, sizeof(frame), value, address);
  device_sdk_->SendTtyioData(reinterpret_cast<char*>(frame), static_cast<int>(len));
}

void BusinessServer::SendSWTtyioData(KX_Parking_Result_Param* result) {
  if (result == nullptr) return;
  for (int i = 0; i < KX_PARKING_SPACES; ++i) {
    const KX_ParkingResult& e = result->spaces[i];
    if (e.enable != 1) continue;
    unsigned char frame[ExtSerialFormat::kSwFrame];
    ExtSerialFormat::BuildSwFrame(frame, ext_proto_.SpaceAddress(i), e.parkingstatus);
    device_sdk_->SendTtyioData(reinterpret_cast<char*>(frame), sizeof(frame));
  }
}

// The totals of every camera heard from, per position group.
FrameDetailInfos BusinessServer::SerialFrameCounts() const { return net_push_->sums(); }

}  // namespace businessserver
