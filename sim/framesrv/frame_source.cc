#include "frame_source.h"

#include <string.h>

#include "frame_code.h"

namespace {

void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

bool FrameSource::Open() {
  if (!map_.Map(phys_, kFrameBytes)) return false;
  uint8_t* luma = Luma();
  // A soft vertical gradient with neutral chroma: a grey picture, no code.
  for (int row = 0; row < kHeight; ++row) {
    memset(luma + static_cast<size_t>(row) * kWidth, 60 + row * 120 / kHeight, kWidth);
  }
  memset(luma + static_cast<size_t>(kWidth) * kHeight, 128, kFrameBytes - kWidth * kHeight);
  FrameCode::Clear(luma, kWidth, kHeight);
  return true;
}

bool FrameSource::Prepare(const FrameSpec& spec, Record* record) {
  if (!map_.IsMapped()) return false;
  if (spec.blank) {
    FrameCode::Clear(Luma(), kWidth, kHeight);
  } else {
    FrameCode::Content content;
    content.frame_no = spec.frame_no;
    content.state = spec.state;
    content.plate = spec.plate;
    if (!FrameCode::Paint(content, Luma(), kWidth, kHeight)) return false;
  }
  record->fill(0);
  PutU32(record->data(), spec.frame_no);
  PutU16(record->data() + 4, kWidth);
  PutU16(record->data() + 6, kHeight);
  PutU32(record->data() + 12, spec.record_phys ? spec.record_phys : phys_);
  (*record)[192] = spec.trace;
  (*record)[324] = spec.verbose;
  return true;
}
