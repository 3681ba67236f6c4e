#include "recognition_link.h"

#include <string.h>

#include "clock.h"
#include "kxlogging.h"
#include "stub_result.h"

namespace videosvc {

bool RecognitionLink::Open() { return source_.Open() && server_.Listen(); }

YuvCanvas RecognitionLink::Canvas() {
  return YuvCanvas(source_.Pixels(), FrameSource::kWidth, FrameSource::kHeight);
}

bool RecognitionLink::Send(uint32_t frame_no, uint8_t state, const std::string& plate) {
  if (!Ready()) return false;
  FrameSpec spec;
  spec.frame_no = frame_no;
  spec.state = state;
  spec.plate = plate;
  FrameSource::Record record;
  if (!source_.Prepare(spec, &record)) return false;
  if (!server_.SendMessage(FrameServer::kTypeFrame, record.data(), record.size())) {
    KX_LOG(KX_LOG_ERROR) << "frame " << frame_no << " not sent: link lost";
    server_.CloseClient();
    return false;
  }
  in_flight_ = true;
  idle_ = false;
  frame_no_ = frame_no;
  sent_ms_ = platform::MonotonicMs();
  return true;
}

bool RecognitionLink::Abandon(Recognition* out, const char* why) {
  if (!in_flight_) return false;
  KX_LOG(KX_LOG_ERROR) << "frame " << frame_no_ << ": no recognition, " << why;
  in_flight_ = false;
  *out = Recognition();
  out->frame_no = frame_no_;
  return true;
}

bool RecognitionLink::Take(const KxMessage& m, Recognition* out) {
  if (m.type == FrameServer::kTypeStatus) {
    idle_ = true;
    return false;
  }
  if (m.type != FrameServer::kTypeResult || m.payload.size() != 4 + StubResult::kSize) {
    return false;
  }
  int32_t code;
  memcpy(&code, m.payload.data(), 4);
  const StubResult r = StubResult::Read(m.payload.data() + 4);
  if (!in_flight_ || r.frame_no != frame_no_) {
    // A late result of a frame already given up, or of another frame.
    KX_LOG(KX_LOG_NOTICE) << "result of frame " << r.frame_no << " ignored";
    return false;
  }
  in_flight_ = false;
  out->frame_no = frame_no_;
  out->code = code;
  out->read = code == 0;
  out->plate = code == 0 ? r.plate : std::string();
  return true;
}

bool RecognitionLink::Pump(int ms, Recognition* out) {
  if (!server_.HasClient()) {
    if (server_.Accept(ms)) {
      KX_LOG(KX_LOG_INFO) << "recognition process connected";
      idle_ = false;
    }
    return Abandon(out, "the recognition process is not connected");
  }
  if (in_flight_ && platform::MonotonicMs() - sent_ms_ > kResultTimeoutMs) {
    return Abandon(out, "no result in time");
  }
  KxMessage m;
  switch (server_.Receive(&m, ms)) {
    case FrameServer::RecvResult::kMessage:
      return Take(m, out);
    case FrameServer::RecvResult::kTimeout:
      return false;
    case FrameServer::RecvResult::kInvalid:
      server_.CloseClient();
      return Abandon(out, "invalid message from the recognition process");
    case FrameServer::RecvResult::kClosed:
      KX_LOG(KX_LOG_ERROR) << "recognition process disconnected";
      return Abandon(out, "the recognition process disconnected");
  }
  return false;
}

}  // namespace videosvc
