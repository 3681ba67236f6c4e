#include "h264_depacketizer.h"

namespace {

const uint8_t kStartCode[] = {0, 0, 0, 1};
const uint8_t kTypeIdr = 5;
const uint8_t kTypeStapA = 24;
const uint8_t kTypeFuA = 28;
const size_t kFixedHeader = 12;

// NAL unit types 1-23; 0 is unspecified and 24-31 are the payload's own structures.
bool IsNalType(uint8_t header) {
  uint8_t type = header & 0x1f;
  return type >= 1 && type <= 23;
}

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

uint32_t Read32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// The payload of an RTP packet without its header, CSRC list, extension and padding; false
// when the packet is not well formed.
bool FindPayload(const uint8_t* packet, size_t size, size_t* begin, size_t* end) {
  if (size < kFixedHeader || (packet[0] >> 6) != 2) return false;
  size_t at = kFixedHeader + 4 * static_cast<size_t>(packet[0] & 0x0f);
  if (packet[0] & 0x10) {
    if (size < at + 4) return false;
    at += 4 + 4 * static_cast<size_t>(Read16(packet + at + 2));
  }
  size_t stop = size;
  if (packet[0] & 0x20) {
    size_t padding = packet[size - 1];
    if (padding == 0 || padding > stop) return false;
    stop -= padding;
  }
  if (at > stop) return false;
  *begin = at;
  *end = stop;
  return true;
}

}  // namespace

void H264Depacketizer::Push(const uint8_t* packet, size_t size, std::vector<AccessUnit>* out) {
  size_t begin = 0, end = 0;
  if (!FindPayload(packet, size, &begin, &end)) {
    Spoil();
    return;
  }
  if ((packet[1] & 0x7f) != payload_type_) return;
  uint16_t sequence = Read16(packet + 2);
  uint32_t timestamp = Read32(packet + 4);
  bool lost = have_sequence_ && sequence != next_sequence_;
  have_sequence_ = true;
  next_sequence_ = static_cast<uint16_t>(sequence + 1);
  // A lost packet may have ended the previous unit or begun this one: both are spoilt.
  if (lost) {
    Spoil();
    in_fragment_ = false;
  }
  if (in_unit_ && timestamp != unit_.timestamp) {
    Finish(out);
    if (lost) Spoil();
  }
  if (!in_unit_) {
    unit_ = AccessUnit();
    unit_.timestamp = timestamp;
    in_unit_ = true;
  }
  TakePayload(packet + begin, end - begin);
  if (packet[1] & 0x80) Finish(out);
}

void H264Depacketizer::TakePayload(const uint8_t* payload, size_t size) {
  if (size == 0) return Spoil();
  uint8_t type = payload[0] & 0x1f;
  if (type >= 1 && type <= 23) {
    if (in_fragment_) Spoil();  // a fragmented unit never ended
    in_fragment_ = false;
    AppendNal(payload, size);
  } else if (type == kTypeStapA) {
    TakeAggregate(payload + 1, size - 1);
  } else if (type == kTypeFuA) {
    TakeFragment(payload, size);
  } else {
    Spoil();  // interleaved-mode packets and reserved types are not offered by mode 0 or 1
  }
}

// STAP-A: a 16-bit size before each NAL unit.
void H264Depacketizer::TakeAggregate(const uint8_t* payload, size_t size) {
  if (in_fragment_) Spoil();
  in_fragment_ = false;
  size_t at = 0;
  while (at < size) {
    if (size - at < 2) return Spoil();
    size_t length = Read16(payload + at);
    at += 2;
    if (length == 0 || length > size - at) return Spoil();
    AppendNal(payload + at, length);
    at += length;
  }
}

// FU-A: indicator (F, NRI, type 28), header (start, end, type), part of the NAL unit's payload.
void H264Depacketizer::TakeFragment(const uint8_t* payload, size_t size) {
  if (size < 2) return Spoil();
  bool start = payload[1] & 0x80, end = payload[1] & 0x40;
  if (start) {
    if (in_fragment_) Spoil();
    if (!IsNalType(payload[1])) return Spoil();
    uint8_t header = static_cast<uint8_t>((payload[0] & 0xe0) | (payload[1] & 0x1f));
    unit_.data.insert(unit_.data.end(), kStartCode, kStartCode + sizeof kStartCode);
    unit_.data.push_back(header);
    if ((header & 0x1f) == kTypeIdr) unit_.key_frame = true;
    in_fragment_ = true;
  } else if (!in_fragment_) {
    return Spoil();  // the start of this unit was lost
  }
  unit_.data.insert(unit_.data.end(), payload + 2, payload + size);
  if (end) in_fragment_ = false;
}

void H264Depacketizer::AppendNal(const uint8_t* nal, size_t size) {
  if (!IsNalType(nal[0])) return Spoil();  // an aggregate inside an aggregate, or type 0
  if ((nal[0] & 0x1f) == kTypeIdr) unit_.key_frame = true;
  unit_.data.insert(unit_.data.end(), kStartCode, kStartCode + sizeof kStartCode);
  unit_.data.insert(unit_.data.end(), nal, nal + size);
}

// Hands the current unit out unless it is spoilt, empty or not the key frame awaited.
void H264Depacketizer::Finish(std::vector<AccessUnit>* out) {
  if (in_fragment_) Spoil();  // the marker came before the fragment's end
  in_fragment_ = false;
  in_unit_ = false;
  if (spoilt_) waiting_for_key_ = true;
  bool usable = !spoilt_ && !unit_.data.empty() && (!waiting_for_key_ || unit_.key_frame);
  spoilt_ = false;
  if (!usable) {
    ++dropped_units_;
    return;
  }
  waiting_for_key_ = false;
  out->push_back(std::move(unit_));
  unit_ = AccessUnit();
}
