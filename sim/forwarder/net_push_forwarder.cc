#include "net_push_forwarder.h"

#include "kxlogging.h"

namespace forwarder {

FrameCounts CountResult(const KX_Parking_Result_Param& result) {
  FrameCounts c;
  for (const KX_ParkingResult& space : result.spaces) {
    if (space.enable != 1) continue;
    ++c.totle;
    if (space.parkingstatus == 0) ++c.free;
  }
  return c;
}

std::string NetPushBody(uint32_t self_addr, uint32_t pos, const FrameCounts& counts) {
  Json::Value body;
  body["s_addr"] = self_addr;
  body["pos"] = pos;
  body["totle"] = counts.totle;
  body["free"] = counts.free;
  return Json::StyledWriter().write(body);
}

NetPushForwarder::NetPushForwarder(const ForwarderSettings& settings, SendFn send,
                                   ReadPosFn read_pos)
    : settings_(settings), send_(std::move(send)), read_pos_(std::move(read_pos)) {}

void NetPushForwarder::SetOwnCounts(const FrameCounts& counts) {
  if (known_ && counts.totle == counts_.totle && counts.free == counts_.free) return;
  // The position is read once here; later changes arrive with the
  // "frame_changed" that follows them. Reading it on every result would
  // wait for the business server, which handles the same result meanwhile.
  if (!known_) RefreshPos();
  known_ = true;
  counts_ = counts;
  SendAll();
}

void NetPushForwarder::OnResult(const KX_Parking_Result_Param& result) {
  SetOwnCounts(CountResult(result));
}

void NetPushForwarder::OnBroadcast(const Json::Value& message) {
  if (!message.isObject() || message["type"] != "frame_changed") return;
  if (RefreshPos() && known_) SendAll();
}

void NetPushForwarder::OnRootRequest(const Json::Value& message) {
  if (!message.isObject() || message["type"] != "ClearAllDestAddr") return;
  KX_LOG(KX_LOG_INFO) << "ClearAllDestAddr: reporting again";
  Repeat();
}

void NetPushForwarder::Repeat() {
  if (!known_) return;
  RefreshPos();
  SendAll();
}

bool NetPushForwarder::RefreshPos() {
  uint32_t pos = pos_;
  if (!read_pos_(&pos) || pos == pos_) return false;
  pos_ = pos;
  return true;
}

void NetPushForwarder::SendAll() {
  const std::string body = NetPushBody(settings_.self_addr, pos_, counts_);
  for (const std::string& peer : settings_.peers) {
    if (send_(peer, body)) ++reports_sent_;
  }
}

}  // namespace forwarder
