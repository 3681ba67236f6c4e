// The outside service that links the cameras of one installation, as far as
// frame counts go: it tells every peer camera this camera's own counts (the
// spaces its results show, never the totals it has received from others, so
// that nothing is counted twice), whenever they change, when the position
// group changes, when the camera asks for a reset ("ClearAllDestAddr"), and
// again every repeat period so that the peers' aging never drops it.
//
// The class holds the decisions only; sending and reading the position are
// handed in, so that the bus and HTTP glue stays in main.
#ifndef SIM_FORWARDER_NET_PUSH_FORWARDER_H_
#define SIM_FORWARDER_NET_PUSH_FORWARDER_H_

#include <json/json.h>
#include <stdint.h>

#include <functional>
#include <string>

#include "forwarder_settings.h"
#include "parking_result.h"

namespace forwarder {

struct FrameCounts {
  uint32_t totle = 0;  // spaces watched
  uint32_t free = 0;   // free spaces among them
};

// The counts a parking result shows: enabled spaces, and the free ones.
FrameCounts CountResult(const KX_Parking_Result_Param& result);

// The report body of "/net_push.php": {"s_addr", "pos", "totle", "free"}.
std::string NetPushBody(uint32_t self_addr, uint32_t pos, const FrameCounts& counts);

class NetPushForwarder {
 public:
  // Sends a body to one peer; true when the peer accepted it.
  typedef std::function<bool(const std::string& peer, const std::string& body)> SendFn;
  // Reads the camera's stored position group; false when it cannot.
  typedef std::function<bool(uint32_t* pos)> ReadPosFn;

  NetPushForwarder(const ForwarderSettings& settings, SendFn send, ReadPosFn read_pos);

  // This camera's counts: sent to every peer when they differ from the last
  // ones sent (the first counts always are).
  void SetOwnCounts(const FrameCounts& counts);
  // A parking result of this camera.
  void OnResult(const KX_Parking_Result_Param& result);
  // Any "BUS_BROADCAST_MESSAGE"; a "frame_changed" may follow a new
  // position, which is then sent.
  void OnBroadcast(const Json::Value& message);
  // "HTTP_REQUEST_MESSAGE_ROOT"; "ClearAllDestAddr" sends again.
  void OnRootRequest(const Json::Value& message);
  // The repeat period has passed: sends again (once counts are known).
  void Repeat();

  uint32_t pos() const { return pos_; }
  unsigned int reports_sent() const { return reports_sent_; }

 private:
  // Reads the position; true when it changed. Unreadable keeps the last one.
  bool RefreshPos();
  void SendAll();

  ForwarderSettings settings_;
  SendFn send_;
  ReadPosFn read_pos_;
  bool known_ = false;  // own counts known
  FrameCounts counts_;
  uint32_t pos_ = 0;
  unsigned int reports_sent_ = 0;
};

}  // namespace forwarder

#endif  // SIM_FORWARDER_NET_PUSH_FORWARDER_H_
