#include "net_push.h"

#include <string.h>

#include "kxlogging.h"

namespace businessserver {

NetPush::NetPush()
    : owner_ctx_(nullptr),
      check_period_ms_(kDefaultCheckPeriodMs),
      evt_loop_(nullptr),
      update_cb_(nullptr) {
  memset(&sums_, 0, sizeof sums_);
}

NetPush::~NetPush() {
  KX_LOG(KX_LOG_NOTICE) << "~NetPush";
  ClearLists();
}

void NetPush::SetUpdateCallback(void* ctx, UpdateCallback cb) {
  owner_ctx_ = ctx;
  update_cb_ = cb;
}

void NetPush::Start(unsigned int periodMs, kxconn::EVT_LOOP* loop) {
  check_period_ms_ = periodMs;
  evt_loop_ = loop;
  aging_timer_.Init(loop, CheckNetList, this);
  aging_timer_.Start(0, periodMs);
}

std::vector<CmDevFrameInfo> NetPush::ParseCmDevs(uint32_t source, const Json::Value& cmDevs) {
  std::vector<CmDevFrameInfo> devs;
  if (cmDevs.isNull()) return devs;
  if (!cmDevs.isArray()) throw Json::LogicError("cm_dev is not an array");
  for (const Json::Value& dev : cmDevs) {
    if (!dev.isObject()) throw Json::LogicError("cm_dev element is not an object");
    devs.push_back(
        CmDevFrameInfo{1, source, dev["ip"].asUInt(), dev["tn"].asUInt(), dev["fn"].asUInt()});
  }
  return devs;
}

int NetPush::InsertNetList(DevFrameInfo info, Json::Value cmDevs) {
  if (info.pos >= kGroupCount) {
    KX_LOG(KX_LOG_ERROR)
        << "frame report ignored, position " << info.pos << " from " << info.ip;
    return -1;
  }
  std::vector<CmDevFrameInfo> devs;
  try {
    // Checked before anything changes, so a bad report leaves no trace.
    devs = ParseCmDevs(info.ip, cmDevs);
  } catch (const Json::Exception& e) {
    KX_LOG(KX_LOG_ERROR) << e.what();
    return -1;
  }
  net_list_.erase(info.ip);
  net_list_[info.ip] = DevFrameInfoExt{1, info};
  for (const CmDevFrameInfo& dev : devs) InsertCmDevList(dev);
  UpdateNetStatus();
  return 0;
}

bool NetPush::Refresh(uint32_t source) {
  auto it = net_list_.find(source);
  if (it == net_list_.end()) return false;
  it->second.refreshed = 1;
  for (auto& dev : cm_dev_list_) {
    if (dev.second.source == source) dev.second.refreshed = 1;
  }
  return true;
}

int NetPush::InsertCmDevsList(unsigned int source, Json::Value cmDevs) {
  std::vector<CmDevFrameInfo> devs;
  try {
    devs = ParseCmDevs(source, cmDevs);
  } catch (const Json::Exception& e) {
    KX_LOG(KX_LOG_ERROR) << e.what();
    return -1;
  }
  for (const CmDevFrameInfo& dev : devs) InsertCmDevList(dev);
  return 0;
}

int NetPush::InsertCmDevList(CmDevFrameInfo info) {
  auto it = cm_dev_list_.find(info.ip);
  if (it == cm_dev_list_.end()) {
    cm_dev_list_[info.ip] = info;
  } else if (it->second.source == info.source) {
    it->second.refreshed = 1;
    it->second.tn = info.tn;
    it->second.fn = info.fn;
  } else {
    // The first reporter keeps the device; the other must not count it twice.
    ReduceNetListFrame(info);
  }
  return 0;
}

int NetPush::ReduceNetListFrame(CmDevFrameInfo info) {
  auto it = net_list_.find(info.source);
  if (it == net_list_.end()) return -1;
  it->second.info.totle -= info.tn;
  it->second.info.free -= info.fn;
  return 0;
}

int NetPush::DeleteCmDevFrmDis(unsigned int source) {
  int removed = 0;
  for (auto it = cm_dev_list_.begin(); it != cm_dev_list_.end();) {
    if (it->second.source == source) {
      it = cm_dev_list_.erase(it);
      ++removed;
    } else {
      ++it;
    }
  }
  return removed;
}

int NetPush::UpdateNetStatus() {
  memset(&sums_, 0, sizeof sums_);
  uint32_t* groups[kGroupCount][2] = {{&sums_.n_totles, &sums_.n_frees},
                                      {&sums_.l_totles, &sums_.l_frees},
                                      {&sums_.r_totles, &sums_.r_frees},
                                      {&sums_.f_totles, &sums_.f_frees}};
  for (const auto& entry : net_list_) {
    const DevFrameInfo& info = entry.second.info;
    if (info.pos >= kGroupCount) continue;  // never inserted; kept for safety
    *groups[info.pos][0] += info.totle;
    *groups[info.pos][1] += info.free;
  }
  for (uint32_t g = 0; g < kGroupCount; ++g) {
    sums_.totle += *groups[g][0];
    sums_.free += *groups[g][1];
  }
  if (update_cb_ != nullptr) update_cb_(owner_ctx_, sums_.totle, sums_.free);
  return 0;
}

int NetPush::CheckNetList(int /*fd*/, short /*events*/, const void* user) {
  NetPush* self = static_cast<NetPush*>(const_cast<void*>(user));
  self->CheckNetListHandle();
  self->CheckCmListHandle();
  return 0;
}

void NetPush::CheckNetListHandle() {
  bool removed = false;
  for (auto it = net_list_.begin(); it != net_list_.end();) {
    if (it->second.refreshed != 0) {
      it->second.refreshed = 0;
      ++it;
      continue;
    }
    DeleteCmDevFrmDis(it->first);
    it = net_list_.erase(it);
    removed = true;
  }
  if (removed) UpdateNetStatus();
}

void NetPush::CheckCmListHandle() {
  bool removed = false;
  for (auto it = cm_dev_list_.begin(); it != cm_dev_list_.end();) {
    if (it->second.refreshed != 0) {
      it->second.refreshed = 0;
      ++it;
      continue;
    }
    it = cm_dev_list_.erase(it);
    removed = true;
  }
  if (removed) UpdateNetStatus();
}

int NetPush::GetCmDevList(Json::Value& out) {
  int count = 0;
  for (const auto& entry : cm_dev_list_) {
    Json::Value dev;
    dev["ip"] = entry.second.ip;
    dev["tn"] = entry.second.tn;
    dev["fn"] = entry.second.fn;
    out.append(dev);
    ++count;
  }
  return count;
}

void NetPush::ClearLists() {
  cm_dev_list_.clear();
  net_list_.clear();
}

bool NetPush::ReadNetReport(const Json::Value& data, DevFrameInfo* info, Json::Value* cmDevs) {
  const uint32_t addr = data["s_addr"].asUInt();
  if (addr == 0 || addr == kLocalDeviceIp) return false;
  info->pos = data["pos"].asUInt();
  info->ip = addr;
  info->totle = data["totle"].asUInt();
  info->free = data["free"].asUInt();
  *cmDevs = data["cm_dev"];
  return true;
}

bool NetPush::NeedsReset(const FrameDetailInfos& sums, size_t text_size) {
  if (text_size > kMaxFrameMessageSize) return true;
  // The groups too: a count wrapped below zero in one group can hide in the
  // totals when another group outweighs it.
  const uint32_t* counts = &sums.totle;
  for (size_t i = 0; i < sizeof sums / sizeof *counts; ++i) {
    if (counts[i] > kMaxPlausibleCount) return true;
  }
  return false;
}

void GetFrameInfoJs(const FrameDetailInfos* info, Json::Value& out) {
  out["totle"] = info->totle;
  out["free"] = info->free;
  out["n_totles"] = info->n_totles;
  out["n_frees"] = info->n_frees;
  out["l_totles"] = info->l_totles;
  out["l_frees"] = info->l_frees;
  out["r_totles"] = info->r_totles;
  out["r_frees"] = info->r_frees;
  out["f_totles"] = info->f_totles;
  out["f_frees"] = info->f_frees;
}

}  // namespace businessserver
