// The video service's side of the frame link to the recognition process:
// one frame buffer in physical memory, a listening socket on 127.0.0.1, and
// one frame in flight at a time. A frame goes out only while the recognition
// process reports itself idle (a status word since the last frame); its
// outcome is the result that comes back, or nothing when none comes in time
// or the link drops.
#ifndef SIM_VIDEOSVC_RECOGNITION_LINK_H_
#define SIM_VIDEOSVC_RECOGNITION_LINK_H_

#include <stdint.h>

#include <string>

#include "frame_server.h"
#include "frame_source.h"
#include "yuv_canvas.h"

namespace videosvc {

struct Recognition {
  uint32_t frame_no = 0;
  bool read = false;  // a result for this frame came back with code 0
  int code = -1;      // the result code; -1 when no result came
  std::string plate;  // GB2312, as recognised
};

class RecognitionLink {
 public:
  static constexpr int kResultTimeoutMs = 3000;

  RecognitionLink(uint16_t port, uint32_t phys) : server_(port), source_(phys) {}

  // Maps the frame buffer and listens. False (logged) on failure.
  bool Open();
  // A canvas over the frame buffer.
  YuvCanvas Canvas();
  bool Connected() const { return server_.HasClient(); }
  // Connected, idle, and no frame in flight.
  bool Ready() const { return server_.HasClient() && idle_ && !in_flight_; }
  bool InFlight() const { return in_flight_; }
  // Paints the code (frame number, state, plate) over the picture already in
  // the buffer and sends the frame record. False when not Ready or the send
  // failed.
  bool Send(uint32_t frame_no, uint8_t state, const std::string& plate);
  // Waits up to `ms` for the link. True with *out when the frame in flight
  // has its outcome (its result, or none after the time-out or a drop).
  bool Pump(int ms, Recognition* out);

 private:
  bool Abandon(Recognition* out, const char* why);
  bool Take(const KxMessage& m, Recognition* out);

  FrameServer server_;
  FrameSource source_;
  bool idle_ = false;
  bool in_flight_ = false;
  uint32_t frame_no_ = 0;
  int64_t sent_ms_ = 0;
};

}  // namespace videosvc

#endif  // SIM_VIDEOSVC_RECOGNITION_LINK_H_
