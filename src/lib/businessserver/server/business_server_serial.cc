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

// Stores default document `key.default_no` under the key and parses it into *cfg.
void StoreDefault(BusinessServer* server, const SettingKey& key, Json::Value* cfg) {
  size_t len = 0;
  const char* text = DefaultDocument(key.default_no, &len);
  server->SetKeyValueAndReplyBuf(key.name, static_cast<unsigned char>(key.len), text,
                                 static_cast<int>(len));
  ParseJson(text, len, cfg);
}

// A space's frame follows a result unless the space was reported only by a
// periodic trigger without a change.
bool SpaceFrameDue(const KX_ParkingResult& e) {
  return e.enable == 1 && !(e.ischange == 0 && e.triggertype == 1);
}

}  // namespace

void BusinessServer::SetTtyioParity() {
  Json::Value cfg;
  GetKeyValueAndReplyBuf(keys::kTtyio, cfg);
  if (!IsLineSettings(cfg)) StoreDefault(this, keys::kTtyio, &cfg);
  device_sdk->SetTtyioParity(cfg["databit"].asInt(), cfg["checkbit"].asInt(),
                             cfg["stopbit"].asInt(), cfg["baudrate"].asInt());
}

void BusinessServer::OnReadTtyioDataHandle(void* data, int len, void* user) {
  BusinessServer* self = static_cast<BusinessServer*>(user);
  CKxLogStream(KX_LOG_INFO, __FILE__, __LINE__, 0) << "OnReadTtyioDataHandle : " << len;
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
    CKxLogStream(KX_LOG_ERROR, __FILE__, __LINE__, 0) << "send_ttyio_data: data is not base64";
    return;
  }
  const int count = std::min(wanted, static_cast<int>(bytes.size()));
  if (count > 0) device_sdk->SendTtyioData(bytes.data(), count);
}

void BusinessServer::InitRs485Cfg() {
  Json::Value cfg;
  GetKeyValueAndReplyBuf(keys::kRs485Pro, cfg);
  if (rs485_pro_build->SetRs485Cfg(cfg) == 1) return;
  size_t len = 0;
  const char* text = DefaultDocument(keys::kRs485Pro.default_no, &len);
  SetKeyValueAndReplyBuf(keys::kRs485Pro.name, static_cast<unsigned char>(keys::kRs485Pro.len),
                         text, static_cast<int>(len));
  rs485_pro_build->SetRs485Str(std::string(text, len));
}

int BusinessServer::SetRs485Cfg(const std::string& text) {
  if (rs485_pro_build->SetRs485Str(text) != 1) {
    InitRs485Cfg();
    return -1;
  }
  return SetKeyValueAndReplyBuf(keys::kRs485Pro.name,
                                static_cast<unsigned char>(keys::kRs485Pro.len), text.data(),
                                static_cast<int>(text.size()));
}

void BusinessServer::SendDevRs485ProData(KX_Parking_Result_Param* result) {
  if (result == nullptr || ttyio_halt != 0) return;
  switch (ext_proto.ResultOutput()) {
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
    unsigned char* frame = rs485_pro_build->GetDevRs485ProData(len, counts.free, counts.totle, &e);
    if (len > 0) device_sdk->SendTtyioData(reinterpret_cast<char*>(frame), static_cast<int>(len));
  }
}

void BusinessServer::InitExtProtoConst() {
  Json::Value doc;
  GetKeyValueAndReplyBuf(keys::kExtTtyio, doc);
  if (ext_proto.Load(doc) == 1) {
    const std::string text = StyledJson(doc);
    SetKeyValueAndReplyBuf(keys::kExtTtyio.name, static_cast<unsigned char>(keys::kExtTtyio.len),
                           text.data(), static_cast<int>(text.size()));
  }
}

void BusinessServer::SendYBTtyioData() {
  if (ttyio_halt != 0 || !ext_proto.DisplaysInUse()) return;
  const FrameDetailInfos sums = SerialFrameCounts();
  GroupFreeCounts counts;
  counts.n_free = sums.n_frees;
  counts.l_free = sums.l_frees;
  counts.r_free = sums.r_frees;
  counts.f_free = sums.f_frees;
  YbDisplayFrame frames[3];
  const int n = ext_proto.YbDisplays(counts, frames);
  for (int i = 0; i < n; ++i) SendYBTtyioSingleData(frames[i].value, frames[i].address);
}

void BusinessServer::SendYBTtyioSingleData(unsigned int value, unsigned int address) {
  unsigned char frame[ExtSerialFormat::kYbMaxFrame];
  size_t len = ExtSerialFormat::BuildYbFrame(frame, sizeof(frame), value, address);
  device_sdk->SendTtyioData(reinterpret_cast<char*>(frame), static_cast<int>(len));
}

unsigned char BusinessServer::YbCheckXor(unsigned char* data, unsigned int len) {
  return ExtSerialFormat::YbCheckXor(data, len);
}

void BusinessServer::SendSWTtyioData(KX_Parking_Result_Param* result) {
  if (result == nullptr) return;
  for (int i = 0; i < KX_PARKING_SPACES; ++i) {
    const KX_ParkingResult& e = result->spaces[i];
    if (e.enable != 1) continue;
    unsigned char frame[ExtSerialFormat::kSwFrame];
    ExtSerialFormat::BuildSwFrame(frame, ext_proto.SpaceAddress(i), e.parkingstatus);
    device_sdk->SendTtyioData(reinterpret_cast<char*>(frame), sizeof(frame));
  }
}

// The totals of every camera heard from, per position group.
FrameDetailInfos BusinessServer::SerialFrameCounts() const { return net_push->sums(); }

int BusinessServer::OnSerialConfigCommand(const std::string& type, const Json::Value& /*body*/,
                                          const std::string& body_text, Json::Value& /*reply*/) {
  bool ok = true;
  if (type == "set_ttyio_cfg") {
    ok = SetKeyValueAndReplyBuf(keys::kTtyio.name, static_cast<unsigned char>(keys::kTtyio.len),
                                body_text.data(), static_cast<int>(body_text.size())) != -1;
    SetTtyioParity();
  } else if (type == "set_ext_ttyio_cfg") {
    ok = SetKeyValueAndReplyBuf(keys::kExtTtyio.name,
                                static_cast<unsigned char>(keys::kExtTtyio.len), body_text.data(),
                                static_cast<int>(body_text.size())) != -1;
    InitExtProtoConst();
    PushNetStatus(dev_frame_info, Json::Value());
  } else if (type == "set_rs485pro_cfg") {
    ok = SetRs485Cfg(body_text) != -1;
  } else {
    return -1;
  }
  return ok ? 1 : 0;
}

}  // namespace businessserver
