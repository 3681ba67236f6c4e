#include "event_record.h"

#include <zlib.h>

#include <algorithm>

namespace sitelink {

namespace {

uint16_t GetU16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

void PutU16(std::string* out, uint16_t v) {
  out->push_back(static_cast<char>(v & 0xff));
  out->push_back(static_cast<char>(v >> 8));
}

void PutU32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void PutU64(std::string* out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

uint32_t GetU32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t GetU64(const unsigned char* p) {
  return static_cast<uint64_t>(GetU32(p)) | (static_cast<uint64_t>(GetU32(p + 4)) << 32);
}

uint32_t Crc32(const void* data, size_t len) {
  return static_cast<uint32_t>(crc32(0L, static_cast<const Bytef*>(data), static_cast<uInt>(len)));
}

void AppendEventRecord(const siteproto::SiteEvent& e, std::string* out) {
  std::string payload;
  PutU64(&payload, e.seq);
  payload.push_back(static_cast<char>(e.space));
  payload.push_back(static_cast<char>(e.state));
  payload.push_back(static_cast<char>(std::min(std::max(e.confidence, 0), 100)));
  PutU64(&payload, static_cast<uint64_t>(e.time_ms));
  const size_t plate = std::min(e.plate.size(), siteproto::kMaxPlateBytes);
  payload.push_back(static_cast<char>(plate));
  payload.append(e.plate, 0, plate);
  const size_t pic = std::min(e.picture.size(), siteproto::kMaxPictureBytes);
  PutU16(&payload, static_cast<uint16_t>(pic));
  payload.append(e.picture, 0, pic);
  PutU32(out, static_cast<uint32_t>(payload.size()));
  PutU32(out, Crc32(payload.data(), payload.size()));
  out->append(payload);
}

size_t RecordPayloadLength(const unsigned char* header, uint32_t* crc) {
  const uint32_t len = GetU32(header);
  *crc = GetU32(header + 4);
  return len == 0 || len > kMaxRecordPayload ? 0 : len;
}

bool DecodeEventPayload(const unsigned char* p, size_t len, uint32_t crc, siteproto::SiteEvent* e) {
  if (len < 22 || Crc32(p, len) != crc) return false;
  e->seq = GetU64(p);
  e->space = p[8];
  e->state = p[9];
  e->confidence = p[10];
  e->time_ms = static_cast<int64_t>(GetU64(p + 11));
  const size_t plate = p[19];
  if (plate > siteproto::kMaxPlateBytes || 20 + plate + 2 > len) return false;
  e->plate.assign(reinterpret_cast<const char*>(p + 20), plate);
  const size_t pic = GetU16(p + 20 + plate);
  if (pic > siteproto::kMaxPictureBytes || 22 + plate + pic != len) return false;
  e->picture.assign(reinterpret_cast<const char*>(p + 22 + plate), pic);
  return e->seq != 0;
}

}  // namespace sitelink
