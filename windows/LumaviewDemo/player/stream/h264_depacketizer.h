// H264Depacketizer: turns the RTP packets of an H.264 track (RFC 6184, packetization modes 0
// and 1: single NAL unit packets, STAP-A aggregation, FU-A fragmentation) back into access
// units in Annex B form (each NAL unit after a 00 00 00 01 start code).
//
// An access unit ends with the RTP marker bit or when a packet of a later timestamp arrives.
// A lost packet (a gap in the sequence numbers), a fragment out of order or a malformed
// payload spoils the unit it belongs to; from then on units are dropped until one that holds
// an IDR picture, so the decoder never sees a picture whose references are missing. The same
// holds at the start: the first unit handed out is a key frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct AccessUnit {
  std::vector<uint8_t> data;  // Annex B
  uint32_t timestamp = 0;     // RTP timestamp, 90 kHz
  bool key_frame = false;     // holds an IDR slice
};

class H264Depacketizer {
 public:
  // Only packets of `payload_type` are taken; others are skipped.
  explicit H264Depacketizer(int payload_type) : payload_type_(payload_type) {}

  // Takes one RTP packet (header included). Appends to *out every access unit it completes
  // (none, one, or two when a new timestamp ends a unit without marker and the packet itself
  // carries the marker).
  void Push(const uint8_t* packet, size_t size, std::vector<AccessUnit>* out);

  // Access units dropped so far: spoilt ones and those skipped while waiting for a key frame.
  size_t dropped_units() const { return dropped_units_; }

 private:
  void TakePayload(const uint8_t* payload, size_t size);
  void TakeAggregate(const uint8_t* payload, size_t size);
  void TakeFragment(const uint8_t* payload, size_t size);
  void AppendNal(const uint8_t* nal, size_t size);
  void Finish(std::vector<AccessUnit>* out);
  void Spoil() { spoilt_ = true; }

  int payload_type_;
  bool have_sequence_ = false;
  uint16_t next_sequence_ = 0;
  bool waiting_for_key_ = true;
  bool spoilt_ = false;
  bool in_unit_ = false;
  bool in_fragment_ = false;
  AccessUnit unit_;
  size_t dropped_units_ = 0;
};
