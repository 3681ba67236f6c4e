// The frame counts of every camera of one installation, as this camera hears
// them: a net list with one entry per device (itself included, under
// 127.0.0.1), a list of controlled devices (devices whose spaces a reporting
// device counts for), an aging check that drops what stops being refreshed,
// and the totals per position group.
//
// Every recomputation of the totals ends in the update callback, which the
// owner uses to broadcast them. Everything runs on the owner's event-loop
// thread; nothing is locked.
#ifndef BUSINESSSERVER_NETPUSH_NET_PUSH_H_
#define BUSINESSSERVER_NETPUSH_NET_PUSH_H_

#include <json/json.h>
#include <stddef.h>
#include <stdint.h>

#include <map>
#include <memory>
#include <vector>

#include "dpclient.h"
#include "frame_info.h"

namespace businessserver {

class NetPush : public std::enable_shared_from_this<NetPush> {
 public:
  // Called after every recomputation of the totals with the owner context
  // and the new total and free counts.
  typedef void (*UpdateCallback)(void* ctx, uint32_t totle, uint32_t free);

  // Milliseconds between two aging checks.
  static constexpr unsigned int kDefaultCheckPeriodMs = 70000;
  // Position groups: 0 "n", 1 "l", 2 "r", 3 "f".
  static constexpr uint32_t kGroupCount = 4;
  // Totals above this cannot come from real devices: counts wrapped below
  // zero or a report was forged.
  static constexpr uint32_t kMaxPlausibleCount = 0x100000;
  // Largest "frame_changed" text worth sending.
  static constexpr size_t kMaxFrameMessageSize = 65536;

  NetPush();
  ~NetPush();
  NetPush(const NetPush&) = delete;
  NetPush& operator=(const NetPush&) = delete;

  // Sets who is told of new totals. `cb` may be null.
  void SetUpdateCallback(void* ctx, UpdateCallback cb);
  // Runs the first aging check at once (inside the next poll of `loop`) and
  // then one every `periodMs`.
  void Start(unsigned int periodMs, kxconn::EVT_LOOP* loop);

  // Records a device's report: replaces its entry, records its controlled
  // devices `cmDevs` (an array of {"ip", "tn", "fn"}, or null) and
  // recomputes the totals. Returns 0; -1 when the report was refused and
  // nothing changed: a position outside 0-3, or `cmDevs` (or one of its
  // members) of the wrong JSON kind.
  int InsertNetList(DevFrameInfo info, Json::Value cmDevs);
  // Marks the entry of `source` and the controlled devices it reported as
  // alive, as a report equal to its last one would. False (nothing changed)
  // when `source` has no entry.
  bool Refresh(uint32_t source);
  // Records the controlled devices of one report. 0, or -1 (nothing
  // recorded) when `cmDevs` is of the wrong JSON kind.
  int InsertCmDevsList(unsigned int source, Json::Value cmDevs);
  // Records one controlled device. A device already reported by another
  // source stays with that source, and is taken out of the counts of the
  // new reporter instead (ReduceNetListFrame). Returns 0.
  int InsertCmDevList(CmDevFrameInfo info);
  // Subtracts the device's counts from the entry of its source, if present
  // (32-bit arithmetic: counts may wrap below zero, which the owner's
  // plausibility check then catches). Returns 0, or -1 without such entry.
  int ReduceNetListFrame(CmDevFrameInfo info);
  // Removes every controlled device reported by `source`; returns how many.
  int DeleteCmDevFrmDis(unsigned int source);
  // Recomputes the totals and calls the update callback. Returns 0.
  int UpdateNetStatus();

  // The aging timer's handler; `user` is the NetPush. Returns 0.
  static int CheckNetList(int fd, short events, const void* user);
  // Net list, then controlled devices: an entry refreshed since the previous
  // check stays (its flag is cleared), any other is removed, a net-list entry
  // with the controlled devices it reported. Totals follow each step that
  // removed something.
  void CheckNetListHandle();
  void CheckCmListHandle();

  // Appends {"ip", "tn", "fn"} per controlled device, ascending by address.
  // Returns how many.
  int GetCmDevList(Json::Value& out);
  // Forgets every entry of both lists; the totals stay until the next update.
  void ClearLists();

  const FrameDetailInfos& sums() const { return sums_; }
  const std::map<uint32_t, DevFrameInfoExt>& net_list() const { return net_list_; }
  const std::map<uint32_t, CmDevFrameInfo>& cm_dev_list() const { return cm_dev_list_; }
  unsigned int check_period_ms() const { return check_period_ms_; }

  // Reads a report of another device: {"s_addr", "pos", "totle", "free",
  // "cm_dev"}. Returns false when it claims to come from this device
  // ("s_addr" 0 or 127.0.0.1), which never takes reports about itself from
  // outside. Throws Json::Exception for members of the wrong kind.
  static bool ReadNetReport(const Json::Value& data, DevFrameInfo* info, Json::Value* cmDevs);

  // True when a total, a group's count or a message of `text_size` bytes is
  // too large to be real, so that the lists must be reset instead of
  // broadcast.
  static bool NeedsReset(const FrameDetailInfos& sums, size_t text_size);

 private:
  // The controlled devices of `cmDevs` from `source`; throws
  // Json::Exception when it or an element is of the wrong kind.
  static std::vector<CmDevFrameInfo> ParseCmDevs(uint32_t source, const Json::Value& cmDevs);

  void* owner_ctx_;
  unsigned int check_period_ms_;
  kxconn::EVT_LOOP* evt_loop_;
  kxconn::EVT_TIMER aging_timer_;
  FrameDetailInfos sums_;
  UpdateCallback update_cb_;
  std::map<uint32_t, CmDevFrameInfo> cm_dev_list_;
  std::map<uint32_t, DevFrameInfoExt> net_list_;
};

// Writes the ten totals under "totle", "free", "n_totles", "n_frees",
// "l_totles", "l_frees", "r_totles", "r_frees", "f_totles", "f_frees".
void GetFrameInfoJs(const FrameDetailInfos* info, Json::Value& out);

}  // namespace businessserver

#endif  // BUSINESSSERVER_NETPUSH_NET_PUSH_H_
