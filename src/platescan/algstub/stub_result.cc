#include "stub_result.h"

#include <string.h>

namespace {

void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

constexpr size_t kPlateOffset = 8;

}  // namespace

void StubResult::Write(uint8_t* out) const {
  memset(out, 0, kSize);
  PutU32(out, frame_no);
  PutU32(out + 4, static_cast<uint32_t>(state));
  memcpy(out + kPlateOffset, plate.data(), plate.size() < kMaxPlate ? plate.size() : kMaxPlate);
  out[40] = verbose;
  out[41] = trace;
  PutU32(out + 44, phys);
}

StubResult StubResult::Read(const uint8_t* in) {
  StubResult r;
  r.frame_no = GetU32(in);
  r.state = static_cast<int32_t>(GetU32(in + 4));
  r.plate.assign(reinterpret_cast<const char*>(in + kPlateOffset),
                 strnlen(reinterpret_cast<const char*>(in + kPlateOffset), kMaxPlate));
  r.verbose = in[40];
  r.trace = in[41];
  r.phys = GetU32(in + 44);
  return r;
}
