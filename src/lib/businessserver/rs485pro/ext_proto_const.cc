#include "ext_proto_const.h"

#include "kxlogging.h"

namespace businessserver {

namespace {
const char* const kSpaceAddrNames[3] = {"frame1_addr", "frame2_addr", "frame3_addr"};
}  // namespace

int ExtProtoConst::Load(Json::Value& doc) {
  int completed = 0;
  try {
    proto = doc["proto"].asUInt();
    f_ena = doc["f_ena"].asUInt();
    f_addr = doc["f_addr"].asUInt();
    r_ena = doc["r_ena"].asUInt();
    r_addr = doc["r_addr"].asUInt();
    l_ena = doc["l_ena"].asUInt();
    l_addr = doc["l_addr"].asUInt();
    frame_addr[0] = frame_addr[1] = frame_addr[2] = 0;
    bool missing = false;
    for (const char* name : kSpaceAddrNames) missing = missing || !doc.isMember(name);
    if (missing) {
      for (const char* name : kSpaceAddrNames) doc[name] = 0;
      completed = 1;
    }
    for (int i = 0; i < 3; ++i) frame_addr[i] = doc[kSpaceAddrNames[i]].asUInt();
  } catch (const Json::Exception& e) {
    KX_LOG(KX_LOG_ERROR) << e.what();
    return -1;
  }
  return completed;
}

Rs485ResultOutput ExtProtoConst::ResultOutput() const {
  if (proto == 255) return Rs485ResultOutput::kNone;
  if (proto == 1) return Rs485ResultOutput::kSw;
  if (proto == 0 && (f_ena != 0 || r_ena != 0 || l_ena != 0)) return Rs485ResultOutput::kNone;
  return Rs485ResultOutput::kConfigurable;
}

int ExtProtoConst::YbDisplays(const GroupFreeCounts& counts, YbDisplayFrame out[3]) const {
  int n = 0;
  if (f_ena != 0) out[n++] = {counts.n_free + counts.f_free, f_addr};
  if (l_ena != 0) out[n++] = {counts.l_free, l_addr};
  if (r_ena != 0) out[n++] = {counts.r_free, r_addr};
  return n;
}

}  // namespace businessserver
